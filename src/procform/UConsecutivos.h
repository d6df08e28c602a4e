#pragma once
// The document consecutive numbers of the suite: gn_docum says whether a document type of a company is
// numbered online and which counter of gn_conse it uses; a counter runs for ever ("P"), or per year ("A") or
// month ("M") in the rows of gn_perco, each with its own maximum (0: none).
//
// The process form forwards Leer_Consecutivo and Actualizar_Consecutivo here, over its scratch dataset
// (provider "DtsPTemporal"). Neither raises: failures are results.
//
// Two workstations may read the same number. The advance therefore moves the counter only while it still
// holds the number this object read for that document type and period (one conditional UPDATE, atomic on
// the server): of two workstations that read N, one advances and gets true, the other gets false and knows
// that N went elsewhere.
#include <QDateTime>
#include <QHash>
#include <QtGlobal>

class SClientDataSet;

class TConsecutivos {
public:
    explicit TConsecutivos(SClientDataSet& pCdsTemporal) : gCdsTemporal(pCdsTemporal) {}

    // The next number; 0 when the type is not numbered online; -1 unknown type or any error; -2 the period
    // passed its maximum; -3 no counter row (no counter, no period row for the date, con_line neither
    // "S" nor "N").
    qint32 Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha);
    // True when the counter moved on from the number read, or when the type is not numbered online; false
    // for an unknown type, a counter without a period kind "A", "M" or "P", an advance that touched no row
    // (passed maximum, no period row, another workstation advanced first) or any error.
    bool Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha);

private:
    struct Periodo {
        quint16 empresa;
        quint16 documento;
        int ano;
        int mes;
        bool operator==(const Periodo&) const = default;
    };
    friend size_t qHash(const Periodo& p, size_t seed) {
        return qHashMulti(seed, p.empresa, p.documento, p.ano, p.mes);
    }

    qint32 LeerNumero(quint16 Empresa, quint16 Documento, const QDateTime& Fecha);
    bool Avanzar(quint16 Empresa, quint16 Documento, const QDateTime& Fecha);
    void Preparar(const QString& pStSQL);

    SClientDataSet& gCdsTemporal;
    // The number last read per document type and period, which the next advance expects to find.
    QHash<Periodo, qint32> gNumerosLeidos;
};
