#pragma once
// A row sink that keeps no row, only how many rows each packet of an open brought.
#include "rpc/RowSink.h"
#include <vector>

namespace zbtest {

class PacketSizes : public rpc::RowSink {
public:
    std::vector<int> sizes;

    void fields(const QVector<rpc::FieldDef>&) override {}
    void value(int, const rpc::WireValue&) override {}
    void endRow() override { ++m_rows; }
    void endPacket() override {
        sizes.push_back(m_rows);
        m_rows = 0;
    }

private:
    int m_rows = 0;
};

} // namespace zbtest
