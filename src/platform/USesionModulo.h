#pragma once
// The module-wide session context: what the host passed to the load call, what the login returned and what
// the start-up found out about the workstation. One instance, `SesionModulo`, exists per loaded module; it
// is written on the user-interface thread and read by a closing run's worker only while that thread waits.
//
// It also owns the objects that the load creates and the unload frees (the two data modules, the main form
// and the lookup capture dialog); the global pointers DtmBrunal, DtmGnLibre, FrmBrunal and Captura name the
// same objects without owning them.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>
#include <memory>

// The eight texts of the load call after the unused first argument, in call order.
struct TArgumentosCarga {
    QString Protocolo;
    QString ParamLogin;
    QString ServidorApp;
    QString Usuario;
    QString Credencial;
    QString Perfil;
    QString Filtro;
    QString VersionFecha; // client version and client date separated by ";"
};

class TSesionModulo {
public:
    TSesionModulo() = default;
    ~TSesionModulo();
    TSesionModulo(const TSesionModulo&) = delete;
    TSesionModulo& operator=(const TSesionModulo&) = delete;

    // Every value back to the state of a freshly loaded module. Owned objects must have been freed.
    void Limpiar();
    // Steps 1 to 5 of the load: the host's values, the reduced filter, the server identities, the client
    // version and date.
    void AsignarArgumentos(const TArgumentosCarga& pArgumentos);

    // The filter reduction of the load: the first token, in order, that begins with "AND" in any letter case
    // (a double-quoted token loses its quotes), or empty text when there is none.
    static QString ExtraerFiltro(const QString& pStFiltro);
    // Splits "version;date[;ignored...]" into its first two parts; without ";" the date is empty.
    static void SepararVersionFecha(const QString& pStTexto, QString& pStVersion, QString& pStFecha);
    // Removes blanks and control characters at both ends, as the suite's Trim does.
    static QString Recortar(const QString& pStTexto);

    // The server identities; zero-terminated, so that the entry points can hand out their addresses.
    static constexpr char16_t kServerGUID[] = u"{9DF9D015-3D33-3C30-C7E9-BE7331E683D4}";
    static constexpr char16_t kServerName[] = u"ZBrunal.ZBrunalDmr";
    static constexpr char16_t kServerGUIDNet[] = u"{DB885775-CB34-9C92-E173-E7276168CC7E}";
    static constexpr char16_t kServerNameNet[] = u"ZBrunalBD.ZBrunal";
    static constexpr char16_t kPublicKeyToken[] = u"9c2d81bb40f7a3d2";

    QString gStCodPrograma;
    QString gStMotorBD;
    QString gStCodUsuario;
    QString gStUsuarioRed;
    QString gStCredencial;
    QString gStCodEmpresa;
    QString gStCodEmpresaInicial;
    qint16 gSmPosTipo = 0;
    bool gBoAuditor = false;
    QString gStTipoUsuario;
    QString gStPermiso1;
    QString gStPermiso2;
    QString gStPermiso3;
    QString gStPermiso4;
    QString gStPermiso5;
    qint32 gInSessionID = 0;
    QString gStProtocolo;
    QString gStParamLogin;
    QString gStServidorApp;
    QString gStUsuarioHost;
    QString gStCredencialHost;
    QString gStPerfilHost;
    QString gStFiltroHost;
    QString gStServerGUID;
    QString gStServerName;
    QString gStServerGUIDNet;
    QString gStServerNameNet;
    QString gStVersionCliente;
    QString gStFechaCliente;
    QString gStPublicKeyToken;
    QString gStServidorBD;
    QString gStBaseDatos;
    QString gStDireccionIP;
    WId gHwAdmonTareas = 0;
    QStringList gSlDigiflags;
    bool gBoAplicarFiltro = false;
    QString gStFormatoFecha;

    // The objects of a loaded module, in creation order; the unload frees them in its own order.
    std::unique_ptr<QObject> gDtmBrunal;
    std::unique_ptr<QObject> gDtmGnLibre;
    std::unique_ptr<QWidget> gFrmBrunal;
    std::unique_ptr<QWidget> gCaptura;
};

extern TSesionModulo SesionModulo;
