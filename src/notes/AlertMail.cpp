/*
 * Turns a note into the lines of an e-mail and sends a message over SMTP with libcurl.
 * AlertBodyLines builds the text, TMailSettings::Read takes the transport settings from the ini
 * file, and SendAlertMail uses such settings and a finished message in one blocking exchange. Each
 * call sets up its own curl handle, lists and MIME tree, which their CurlPtr owners free on
 * return; the one-time libcurl initialisation is shared. Failures come back as a TMailOutcome,
 * whose stage depends on whether a MAIL FROM command was seen going out.
 */
#include "notes/AlertMail.h"
#include "platform/core/IniFile.h"
#include <QFileInfo>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

const QString kSection = QStringLiteral("CORREO");

// Only an exact upper-case "S" switches a setting on; a missing key reads as "N".
bool isOn(const zb::IniFile& ini, const QString& key) {
    return ini.readString(kSection, key, QStringLiteral("N")) == QLatin1String("S");
}

// A header value: plain when it is printable ASCII, else an RFC 2047 encoded word; line breaks never reach
// the header block.
QByteArray headerText(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    bool plain = true;
    for (QChar c : flat) {
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    }
    if (plain) {
        return flat.toLatin1();
    }
    // The text "ó" is the bytes C3 B3 in UTF-8 and becomes "=?UTF-8?B?w7M=?=".
    return "=?UTF-8?B?" + flat.toUtf8().toBase64() + "?=";
}

// One address for the envelope; an address that could carry SMTP commands or other addresses is refused.
bool validAddress(const QString& address) {
    if (address.isEmpty()) {
        return false;
    }
    for (QChar c : address) {
        if (c.unicode() < 0x21 || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(',')) {
            return false;
        }
    }
    return true;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
template <class T> using CurlPtr = std::unique_ptr<T, CurlDeleter>;

void append(CurlPtr<curl_slist>& list, const QByteArray& item) {
    curl_slist* grown = curl_slist_append(list.get(), item.constData());
    // On success curl_slist_append returns the head, which from the second item on is the pointer
    // the owner already holds; without the release, reset would free the list just extended. A
    // null result leaves the old list in place.
    if (grown) {
        (void)list.release();
        list.reset(grown);
    }
}

// Whether the exchange got past connecting, TLS and the login: the envelope's first command went out.
struct Progress {
    bool mailFromSent = false;
};

// SMTP commands arrive here as CURLINFO_HEADER_OUT. The data has no terminating null, so its size
// is tested before nine characters are compared. libcurl requires 0 as the result.
int watchCommands(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    // Only the command's verb is looked at; nothing of what passes (the login among it) is kept.
    if (type == CURLINFO_HEADER_OUT && size >= 9 && qstrnicmp(data, "MAIL FROM", 9) == 0) {
        static_cast<Progress*>(user)->mailFromSent = true;
    }
    return 0;
}

QString kindOf(CURLcode code) {
    switch (code) {
    case CURLE_SEND_ERROR:
        return QStringLiteral("ESendError");
    case CURLE_RECV_ERROR:
        return QStringLiteral("EReceiveError");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("ETimeout");
    case CURLE_READ_ERROR:
        return QStringLiteral("EReadError");
    default:
        return QStringLiteral("ESmtpError");
    }
}

void initialiseCurl() {
    // curl_global_init must be finished before other libcurl calls; call_once makes a second
    // thread wait until the first one's call is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TMailOutcome other(const QString& message) {
    return {TMailOutcome::Stage::Other, {}, message};
}

} // namespace

TMailSettings TMailSettings::Read(const zb::IniFile& ini) {
    TMailSettings s;
    s.Servidor = ini.readString(kSection, QStringLiteral("SERVIDOR"), QString());
    s.Port = ini.readInteger(kSection, QStringLiteral("PORT"), 0);
    s.UseSsl = isOn(ini, QStringLiteral("USEASSL"));
    s.Exchange = isOn(ini, QStringLiteral("USEAEXCHANGE"));
    s.UseTls = isOn(ini, QStringLiteral("USETLS"));
    s.CaFile = ini.readString(kSection, QStringLiteral("CAFILE"), QString());
    // Zero or less becomes 1, because libcurl takes a zero time-out as its own default or as no
    // limit.
    s.TimeoutSeconds = qMax(1, ini.readInteger(kSection, QStringLiteral("TIMEOUT"), s.TimeoutSeconds));
    return s;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            // The LF of a CR LF pair is skipped, so the pair ends one line; two CRs in a row give
            // an empty line between them.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) {
        lines << current;
    }
    return lines;
}

// Pieces start with a CR, so a text with a date opens with an empty line. With a valid date, no
// priority and the single line "X", the first part splits into an empty line, "Fecha: " and the
// date, an empty line and "1: X".
QStringList AlertBodyLines(const TAlertNote& note, const QString& dateText) {
    const QString cr = QStringLiteral("\r");
    QString text;
    if (note.FecAler.isValid()) {
        text += cr + QStringLiteral("Fecha: ") + dateText;
    }
    if (!note.Prioridad.isEmpty()) {
        text += cr + QStringLiteral("Prioridad: ") + note.Prioridad;
    }
    text += cr;
    for (int i = 0; i < note.DesNotas.size(); ++i) {
        if (!note.DesNotas.at(i).isNull()) {
            // The number is the line's place in the list, so a null second line leaves 1 and 3. An
            // empty line that is not null still gets its label.
            text += cr + QStringLiteral("%1: ").arg(i + 1) + note.DesNotas.at(i);
        }
    }
    if (!note.LitNota.isNull()) {
        text += cr + QStringLiteral("Texto: ") + cr + note.LitNota;
    }
    QString files;
    for (int i = 0; i < note.Archivos.size(); ++i) {
        files += cr + QStringLiteral("Archivo: ") + QFileInfo(note.Archivos.at(i)).fileName() + cr +
                 note.DescripcionArchivo.value(i);
    }
    QString body;
    for (const QString& line : SplitLines(text)) {
        body += line + QStringLiteral("\r\n");
    }
    // The single CR adds one blank line after the note, and the CR that opens the attachment list
    // adds another.
    return SplitLines(body + cr + files);
}

TMailOutcome SendAlertMail(const TMailSettings& settings, const TAlertMessage& message) {
    initialiseCurl();
    QStringList recipients;
    for (const QString& part : message.Recipients.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty()) {
            recipients << part.trimmed();
        }
    }
    for (const QString& path : message.Attachments) {
        if (!QFileInfo(path).isReadable()) {
            return other(QStringLiteral("No se puede leer el archivo adjunto \"%1\".").arg(path));
        }
    }
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) {
        return other(QStringLiteral("No se pudo iniciar el cliente de correo."));
    }
    CURL* c = curl.get();
    const bool login = !settings.Exchange;
    const QByteArray url =
        QStringLiteral("%1://%2:%3")
            .arg(settings.UseSsl ? QStringLiteral("smtps") : QStringLiteral("smtp"), settings.Servidor)
            .arg(settings.Port)
            .toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its time-outs, which do not suit a worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = settings.CaFile.toLocal8Bit();
    if (!caFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    }
    // CURLUSESSL_ALL makes the exchange fail when TLS cannot be had. With a login and no implicit
    // TLS it is set even if USETLS is off.
    if (settings.UseTls || (login && !settings.UseSsl)) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    const QByteArray user = message.SenderAddress.toUtf8();
    QByteArray password = message.Password.toUtf8();
    if (login) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    const long timeout = settings.TimeoutSeconds;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A stalled transfer of the message itself ends as well.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte per second over this many seconds ends the transfer: with a time-out of 30,
    // half a minute of standstill.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);

    const QByteArray from = "<" + user + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    // libcurl keeps only the pointers to this list and to the header list, so both must live until
    // curl_easy_perform returns.
    CurlPtr<curl_slist> rcpt;
    for (const QString& address : recipients) {
        if (validAddress(address)) {
            append(rcpt, "<" + address.toUtf8() + ">");
        }
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    CurlPtr<curl_slist> headers;
    append(headers, "Subject: " + headerText(message.Subject));
    append(headers, "From: \"" + headerText(message.SenderName).replace('"', '\'') + "\" " + from);
    append(headers, "To: " + recipients.join(QStringLiteral(", ")).toUtf8());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CurlPtr<curl_mime> mime(curl_mime_init(c));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    const QByteArray body = message.BodyLines.join(QStringLiteral("\r\n")).toUtf8();
    curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const QString& path : message.Attachments) {
        curl_mimepart* file = curl_mime_addpart(mime.get());
        curl_mime_filedata(file, QFile::encodeName(path).constData());
        curl_mime_encoder(file, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    Progress progress;
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watchCommands);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &progress);
    // The debug function is called only in verbose mode; without this line a failed send would be
    // taken for a ConnectFailed.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    // Without recipients nothing is sent, and the CURLE_OK put in place of a result is caught by
    // the next test, which must stay ahead of the success test.
    const CURLcode code = recipients.isEmpty() ? CURLE_OK : curl_easy_perform(c);
    password.fill('\0');
    if (recipients.isEmpty()) {
        return {TMailOutcome::Stage::SendFailed, QStringLiteral("ESmtpError"),
                QStringLiteral("El correo no tiene destinatarios.")};
    }
    if (code == CURLE_OK) {
        return {};
    }
    // The buffer starts out empty, so a first character means libcurl wrote a specific message;
    // otherwise the general text of the code is used.
    const QString detail =
        error[0] ? QString::fromUtf8(error).trimmed() : QString::fromUtf8(curl_easy_strerror(code));
    // A refused login ends here as ConnectFailed; a refused recipient comes after MAIL FROM and
    // becomes SendFailed.
    if (!progress.mailFromSent) {
        return {TMailOutcome::Stage::ConnectFailed, {}, detail};
    }
    return {TMailOutcome::Stage::SendFailed, kindOf(code), detail};
}
