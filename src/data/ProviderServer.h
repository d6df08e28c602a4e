#pragma once
// What a client dataset needs of the connection it is bound to: the providers of the remote data module.
// SDCOMConnection implements it over the wire; tests may implement it in memory.
#include "platform/core/Result.h"
#include "rpc/RpcTypes.h"
#include <functional>

class IProviderServer {
public:
    virtual ~IProviderServer() = default;
    virtual zb::Result<rpc::DataPacket>
    ProviderOpen(const QString& provider, const QString& commandText, const rpc::ParamList& params,
                 const std::function<void(const rpc::DataPacket&)>& onPacket) = 0;
    virtual zb::Result<int> ProviderExecute(const QString& provider, const QString& commandText,
                                            const rpc::ParamList& params) = 0;
    virtual zb::Result<rpc::ApplyResult> ProviderApply(const QString& provider, const QString& commandText,
                                                       const rpc::Delta& delta, int maxErrors) = 0;
};
