#pragma once
// The about box "Acerca de ZELVAR HCM": which program runs, the versions and dates of the client module and
// of the application server, and the machine's memory and free disk space. Also the reader of a file's
// version information, TEXEVersionData, which the linked-libraries dialog uses.
#include <QDialog>
#include <QString>

class QLabel;

// A file's version strings. On this platform a shared library carries its version in its file name
// (libname.so.MAJOR.MINOR.PATCH, after the links are followed); the other strings stay empty.
struct TEXEVersionData {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
    QString DateModified;
};

// Raises zb::Exception for a file that cannot be read or carries no version.
TEXEVersionData getEXEVersionData(const QString& pStFileName);

class TFrmGnAcerc : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGnAcerc(QWidget* parent = nullptr);
    ~TFrmGnAcerc() override;

    void PGn_Acercade(const QString& pApplicationName, const QString& pFileName, const QString& pFechaCliente,
                      const QString& pVersionCliente, const QString& pFechaServidor,
                      const QString& pVersionServidor);

    // The title label's text: the part after the last "-", trimmed.
    static QString TituloPrograma(const QString& pApplicationName);
    // Kilobytes with the locale's thousands separators, then " KB".
    static QString TextoMemoria(quint64 pBytes);
    // Megabytes with the locale's thousands separators, then " MB libres".
    static QString TextoLibre(qint64 pBytes);

    QLabel* LblCaption;
    QLabel* lblArchivo;
    QLabel* LblFechaCliente;
    QLabel* LblFechaServidor;
    QLabel* nVersionCliente;
    QLabel* nVersionServidor;
    QLabel* LblMemoriaTotal;
    QLabel* LblMemoriaUsada;
    QLabel* lblLibre;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QString FApplicationName;
    QString FFileName;
    QString FFechaCliente;
    QString FVersionCliente;
    QString FFechaServidor;
    QString FVersionServidor;
};
