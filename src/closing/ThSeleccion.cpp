/*
 * Copies a query, opens the copy on a connection of the thread's own and keeps the rows in a
 * dataset without one. The constructor copies on the caller's thread, so run() does not touch the
 * form's dataset. Failures travel as text in Terminado.
 */
#include "closing/ThSeleccion.h"

#include "data/USDCOMConnection.h"
#include "platform/core/Errors.h"
#include <exception>

namespace {

// The provider, statement and parameters of a query.
void copiarConsulta(const TClientDataSet& pDe, TClientDataSet& pA) {
    pA.SetName(pDe.Name());
    pA.SetProviderName(pDe.ProviderName());
    pA.SetCommandText(pDe.CommandText());
    for (int i = 0; i < pDe.Params().Count(); ++i) {
        const TParam* p = pDe.Params().Items(i);
        TParam* copia = pA.Params().CreateParam(p->DataType(), p->Name(), p->ParamType());
        if (!p->IsNull())
            copia->SetAsVariant(p->Value());
        // Set again after the value, so the copy ends with the source's type whatever the
        // assignment did to it.
        copia->SetDataType(p->DataType());
    }
}

} // namespace

TThSeleccion::TThSeleccion(TConfigConexion pConexion, zb::VarArray pArLogin, const TClientDataSet& pOrigen,
                           QObject* parent)
    : QThread(parent), FConexion(std::move(pConexion)), FArLogin(std::move(pArLogin)) {
    FArLogin.append(QStringLiteral("N"));
    copiarConsulta(pOrigen, FDatos);
}

TThSeleccion::~TThSeleccion() {
    // Destroying a QThread that still runs aborts the program.
    wait();
}

void TThSeleccion::run() {
    QString error;
    try {
        SDCOMConnection conexion;
        conexion.SetName(QStringLiteral("DCOMCnctionSeleccion"));
        FConexion.Conectar(conexion, FArLogin);
        // Declared after the connection, so it is destroyed before it.
        TClientDataSet consulta;
        copiarConsulta(FDatos, consulta);
        consulta.SetRemoteServer(&conexion);
        consulta.Open();
        // The rows outlive the thread's connection: FDatos has none.
        FDatos.OpenWithRowsOf(consulta);
    } catch (const zb::Exception& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    emit Terminado(error);
}
