#pragma once
// The alert e-mail of a note: its transport settings (section "CORREO" of Textos.ini), the text built from
// the note, and the exchange with the SMTP server over libcurl.
//
// Credentials never travel over plain TCP: with authentication on, the exchange runs over implicit TLS
// ("USEASSL") or is switched to TLS with STARTTLS before anything else is sent; a server that does not offer
// STARTTLS gets no command beyond EHLO. Certificates and host names are verified. The exchange is bounded by
// a connect and a server-response time-out, so that it runs on a worker thread that always ends.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zb {
class IniFile;
}

struct TMailSettings {
    QString Servidor;        // "SERVIDOR"
    int Port = 0;            // "PORT"
    bool UseSsl = false;     // "USEASSL" = "S": TLS from the first byte
    bool Exchange = false;   // "USEAEXCHANGE" = "S": no authentication
    bool UseTls = false;     // "USETLS" = "S": STARTTLS after the greeting
    QString CaFile;          // "CAFILE": trusted roots instead of the machine's (a private CA)
    int TimeoutSeconds = 30; // "TIMEOUT": bound of the connect and of each wait for the server

    static TMailSettings Read(const zb::IniFile& ini);
};

// What the note gives the message.
struct TAlertNote {
    QString TemNota;                // subject
    QDateTime FecAler;              // invalid: none
    QString Prioridad;              // the priority's item text, empty when none is chosen
    QStringList DesNotas;           // DES_NOT1..DES_NOT5, a null one as a null QString
    QString LitNota;                // null: none
    QStringList Archivos;           // RUT_FILE of each attachment, in list order
    QStringList DescripcionArchivo; // DES_FILE of each attachment
};

// The body lines: the note's date, priority, lines and text, then a line per attachment and its description.
QStringList AlertBodyLines(const TAlertNote& note, const QString& dateText);
// A text split into lines: CR, LF or CR LF end a line; a break at the very end starts no further line.
QStringList SplitLines(const QString& text);

struct TAlertMessage {
    QString SenderAddress; // also the SMTP login name
    QString SenderName;
    QString Password;
    QString Recipients; // addresses separated by commas
    QString Subject;
    QStringList BodyLines;
    QStringList Attachments; // file paths
};

struct TMailOutcome {
    enum class Stage { Sent, ConnectFailed, SendFailed, Other };
    Stage stage = Stage::Sent;
    QString kind;    // the kind of a send failure
    QString message; // the transport's message
};

// Sends one message; blocking, bounded by the settings' time-out. Safe on any thread.
TMailOutcome SendAlertMail(const TMailSettings& settings, const TAlertMessage& message);
