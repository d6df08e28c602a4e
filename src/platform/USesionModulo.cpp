#include "platform/USesionModulo.h"
#include <QCoreApplication>

TSesionModulo SesionModulo;

TSesionModulo::~TSesionModulo() {
    // A host that ends without calling the unload leaves the objects here. Without the application object
    // they cannot be deleted safely, and the process is ending anyway.
    if (!QCoreApplication::instance()) {
        (void)gCaptura.release();
        (void)gFrmBrunal.release();
        (void)gDtmGnLibre.release();
        (void)gDtmBrunal.release();
    }
}

void TSesionModulo::Limpiar() {
    gStCodPrograma.clear();
    gStMotorBD.clear();
    gStCodUsuario.clear();
    gStUsuarioRed.clear();
    gStCredencial.clear();
    gStCodEmpresa.clear();
    gStCodEmpresaInicial.clear();
    gSmPosTipo = 0;
    gBoAuditor = false;
    gStTipoUsuario.clear();
    gStPermiso1.clear();
    gStPermiso2.clear();
    gStPermiso3.clear();
    gStPermiso4.clear();
    gStPermiso5.clear();
    gInSessionID = 0;
    gStProtocolo.clear();
    gStParamLogin.clear();
    gStServidorApp.clear();
    gStUsuarioHost.clear();
    gStCredencialHost.clear();
    gStPerfilHost.clear();
    gStFiltroHost.clear();
    gStServerGUID.clear();
    gStServerName.clear();
    gStServerGUIDNet.clear();
    gStServerNameNet.clear();
    gStVersionCliente.clear();
    gStFechaCliente.clear();
    gStPublicKeyToken.clear();
    gStServidorBD.clear();
    gStBaseDatos.clear();
    gStDireccionIP.clear();
    gHwAdmonTareas = 0;
    gSlDigiflags.clear();
    gBoAplicarFiltro = false;
    gStFormatoFecha.clear();
}

void TSesionModulo::AsignarArgumentos(const TArgumentosCarga& pArgumentos) {
    gStServidorApp = pArgumentos.ServidorApp;
    gStUsuarioHost = pArgumentos.Usuario;
    gStCredencialHost = pArgumentos.Credencial;
    gStPerfilHost = pArgumentos.Perfil;
    gStFiltroHost = pArgumentos.Filtro;
    gStParamLogin = pArgumentos.ParamLogin;
    if (!Recortar(gStFiltroHost).isEmpty())
        gStFiltroHost = ExtraerFiltro(gStFiltroHost);
    gStProtocolo = pArgumentos.Protocolo;
    gStServerGUID = QString::fromUtf16(kServerGUID);
    gStServerName = QString::fromUtf16(kServerName);
    gStServerGUIDNet = QString::fromUtf16(kServerGUIDNet);
    gStServerNameNet = QString::fromUtf16(kServerNameNet);
    gStPublicKeyToken = QString::fromUtf16(kPublicKeyToken);
    SepararVersionFecha(pArgumentos.VersionFecha, gStVersionCliente, gStFechaCliente);
}

QString TSesionModulo::Recortar(const QString& pStTexto) {
    qsizetype first = 0;
    qsizetype last = pStTexto.size();
    while (first < last && pStTexto.at(first).unicode() <= u' ')
        ++first;
    while (last > first && pStTexto.at(last - 1).unicode() <= u' ')
        --last;
    return pStTexto.mid(first, last - first);
}

namespace {

// One pass of the tokenizer: takes the next token off the front of pStResto and returns it trimmed.
QString SiguienteToken(QString& pStResto) {
    const QString objetivo = TSesionModulo::Recortar(pStResto);
    QString token;
    for (qsizetype i = 0; i < pStResto.size(); ++i) {
        const QChar c = pStResto.at(i);
        if (c == u'"') {
            // A quoted token keeps its blanks. An unterminated quote takes the rest of the text, so that the
            // clause is not lost.
            pStResto.remove(0, 1);
            const qsizetype cierre = pStResto.indexOf(u'"');
            token = cierre < 0 ? pStResto : pStResto.left(cierre);
            pStResto = cierre < 0 ? QString() : pStResto.mid(cierre + 1);
            pStResto = TSesionModulo::Recortar(pStResto);
            return TSesionModulo::Recortar(token);
        }
        if (c != u' ') {
            token += c;
            if (TSesionModulo::Recortar(token) != objetivo)
                continue;
        }
        break;
    }
    // The token ended at a blank or is the last word; it starts T, so its first occurrence is at the front.
    pStResto.remove(pStResto.indexOf(token), token.size());
    pStResto = TSesionModulo::Recortar(pStResto);
    return TSesionModulo::Recortar(token);
}

} // namespace

QString TSesionModulo::ExtraerFiltro(const QString& pStFiltro) {
    QString resto = pStFiltro;
    QStringList tokens;
    while (!Recortar(resto).isEmpty())
        tokens.append(SiguienteToken(resto));
    QString resultado;
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        if (tokens.at(i).toUpper().startsWith(QLatin1String("AND"))) {
            resultado = tokens.at(i);
            tokens.removeAt(i);
        }
    }
    return resultado;
}

void TSesionModulo::SepararVersionFecha(const QString& pStTexto, QString& pStVersion, QString& pStFecha) {
    const QStringList partes = pStTexto.split(u';');
    pStVersion = partes.value(0);
    pStFecha = partes.value(1);
}
