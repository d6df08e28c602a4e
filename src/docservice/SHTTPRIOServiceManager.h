#pragma once
// The document service's plain SOAP interface (no MTOM): integration-server loads, the viewer's address and
// the file look-ups by key. Its results use the data contract of SMTOMServiceManager.
#include "docservice/SMTOMServiceManager.h"

namespace zb::soap {

extern const QString kHttpRioNs;

class IHTTPRIOServiceManager {
public:
    static const TSoapInterfaceInfo& Info();
    explicit IHTTPRIOServiceManager(const QUrl& url) : m_client(Info(), url) {}

    std::unique_ptr<T_SALIDA2> DeleteFileByKey();
    std::unique_ptr<T_SALIDA2> GetFileNameByKey();
    QByteArray GetFileUploadByKey();
    std::unique_ptr<T_SALIDA2> LoadInIntegrationServer(const QByteArray& P_ObjectFileSOAP);
    qint32 GetInterfaceInstalledOnServer();
    std::unique_ptr<T_SALIDA2> GetURLDocumentViewerOnServer();

private:
    std::unique_ptr<T_SALIDA2> Salida(const QString& operation, const QList<TSoapArgument>& arguments = {});

    TSoapClient m_client;
};

void RegistrarSHTTPRIOServiceManager();

} // namespace zb::soap
