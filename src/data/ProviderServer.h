#pragma once
// What a client dataset needs of the connection it is bound to: the providers of the remote data module.
// SDCOMConnection implements it over the wire; tests may implement it in memory.
#include "platform/core/Result.h"
#include "rpc/RowSink.h"
#include "rpc/RpcTypes.h"

class IProviderServer {
public:
    virtual ~IProviderServer() = default;
    // The rows go to sink as they arrive, its fields first; without a sink they come in the answer.
    virtual zb::Result<rpc::DataPacket> ProviderOpen(const QString& provider, const QString& commandText,
                                                     const rpc::ParamList& params, rpc::RowSink* sink) = 0;
    virtual zb::Result<int> ProviderExecute(const QString& provider, const QString& commandText,
                                            const rpc::ParamList& params) = 0;
    virtual zb::Result<rpc::ApplyResult> ProviderApply(const QString& provider, const QString& commandText,
                                                       const rpc::Delta& delta, int maxErrors) = 0;
};
