/*
 * Sends each operation of the document service's non-MTOM interface as one blocking SOAP call
 * through m_client and unpacks its <operation>Result element. Operations answering a T_SALIDA2
 * share Salida, while the two that answer bytes or a number read the TSoapResponse themselves.
 * RegistrarSHTTPRIOServiceManager enters the interface in the registry after the data contract it
 * relies on.
 */
#include "docservice/SHTTPRIOServiceManager.h"

namespace zb::soap {

const QString kHttpRioNs = QStringLiteral("Lorventa.HTTPRIO.Documentation");

const TSoapInterfaceInfo& IHTTPRIOServiceManager::Info() {
    static const TSoapInterfaceInfo info{
        QStringLiteral("IHTTPRIOServiceManager"),
        kHttpRioNs,
        QStringLiteral("Lorventa.HTTPRIO.Documentation/IHTTPRIOServiceManager/%operationName%"),
        TSoapStyle::Document,
        QStringLiteral("utf-8"),
        false,
        {QStringLiteral("DeleteFileByKey"), QStringLiteral("GetFileNameByKey"),
         QStringLiteral("GetFileUploadByKey"), QStringLiteral("LoadInIntegrationServer"),
         QStringLiteral("GetInterfaceInstalledOnServer"), QStringLiteral("GetURLDocumentViewerOnServer")}};
    return info;
}

// The pointer is never null on return, because ReadResult raises when the answer has no
// <operation>Result.
std::unique_ptr<T_SALIDA2> IHTTPRIOServiceManager::Salida(const QString& operation,
                                                          const QList<TSoapArgument>& arguments) {
    auto result = std::make_unique<T_SALIDA2>();
    m_client.Call(operation, arguments).ReadResult(*result);
    return result;
}

std::unique_ptr<T_SALIDA2> IHTTPRIOServiceManager::DeleteFileByKey() {
    return Salida(QStringLiteral("DeleteFileByKey"));
}

std::unique_ptr<T_SALIDA2> IHTTPRIOServiceManager::GetFileNameByKey() {
    return Salida(QStringLiteral("GetFileNameByKey"));
}

// An answer without a result element gives an empty array here, not an exception.
QByteArray IHTTPRIOServiceManager::GetFileUploadByKey() {
    return m_client.Call(QStringLiteral("GetFileUploadByKey"), {}).ResultBytes();
}

// The interface is declared without MTOM, so the bytes travel inline in the envelope as base64.
std::unique_ptr<T_SALIDA2>
IHTTPRIOServiceManager::LoadInIntegrationServer(const QByteArray& P_ObjectFileSOAP) {
    return Salida(QStringLiteral("LoadInIntegrationServer"),
                  {ArgumentoBytes(QStringLiteral("P_ObjectFileSOAP"), P_ObjectFileSOAP)});
}

qint32 IHTTPRIOServiceManager::GetInterfaceInstalledOnServer() {
    // A missing or non-numeric result becomes 0, so 0 does not prove that the service answered 0;
    // " 3 " reads as 3.
    return m_client.Call(QStringLiteral("GetInterfaceInstalledOnServer"), {}).ResultText().trimmed().toInt();
}

std::unique_ptr<T_SALIDA2> IHTTPRIOServiceManager::GetURLDocumentViewerOnServer() {
    return Salida(QStringLiteral("GetURLDocumentViewerOnServer"));
}

void RegistrarSHTTPRIOServiceManager() {
    RegistrarSMTOMServiceManager(); // the data contract its results use
    TSoapRegistry::instance().RegisterInterface(IHTTPRIOServiceManager::Info());
}

} // namespace zb::soap
