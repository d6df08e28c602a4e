#pragma once
// The texts of query by example, as plain data in and text out: the analysis of a dataset's statement, the
// field descriptors, the company filter, the criteria text made from the dialog's cells, the simple and the
// joined statement and the conditions of the additional filters. The button and the dialog only gather
// their input and call these; nothing here needs a widget or a dataset.
//
// What the user types is placed in the statement as typed wherever the suite's criteria language wants it
// (operators, EXPR(...) expressions). Such a criterion must pass the keyword guard and form one
// parenthesised group, so that it can neither change data nor escape the company condition before it; a
// criterion that fails is reported with the field's name instead of being dropped.
#include "rpc/RpcTypes.h"
#include <QList>
#include <QString>
#include <QStringList>

// The query-by-example field descriptor: four texts of at most 255 characters.
struct TCampoQBE {
    QString Campo;       // the column expression used in conditions
    QString Descripcion; // the display label
    QString Tipo;        // "S" string, "D" date or date-time, "I" any other type
    QString Expresion;   // the criterion last typed for the field
};

namespace qbe {

// Texts of the suite's short-string fields are cut to this length.
constexpr int kCorto = 255;
QString Corto(const QString& texto);

// What the analysis of a statement finds. FExJoin and FExAlias are only ever set by the analysis; the button
// clears them when it is initialised.
struct TAnalisisSQL {
    QString GStTabEmpr; // alias of the first table, or its name when it has none
    bool FExJoin = false;
    bool FExAlias = false;
    bool FBoBiEmple = false;
    bool FBoNmContr = false;
    QStringList FCampos; // in join mode: the column expression of each select item
};
void AnalizarSQL(const QString& pStSQL, TAnalisisSQL& analisis);

// One field of the dataset, as the descriptors need it.
struct TCampoDataSet {
    QString FieldName;
    QString DisplayLabel;
    rpc::FieldType DataType = rpc::FieldType::String;
    bool Visible = true;
    bool CalculadoOLookup = false;
};
QString TipoQBE(rpc::FieldType tipo);
// Builds the descriptors of the fields offered; keeps CAS_CONT in the exclusions exactly when it is not a
// visible field of the dataset.
QList<TCampoQBE> CargarCampos(const QList<TCampoDataSet>& campos, const TAnalisisSQL& analisis,
                              QStringList& excluir, bool refrescar, bool auditor);

// The company condition; empty when the company code is empty or "0".
enum class TConsulta { Simple, Join };
QString FiltroEmpresa(TConsulta consulta, const QString& codEmpr, int tag, const TAnalisisSQL& analisis);

// The statement of a simple query: the base statement with the company filter (what the parameters are set
// on), then with the criteria text appended.
QString ConsultaConFiltro(const QString& base, const QString& filtro);
QString ConsultaSimple(const QString& base, const QString& filtro, const QString& criterios);

// The additional filters of the joined query: 20 contract values and 8 personal values, in the order of
// ColumnasContrato() and ColumnasEmpleado().
const QStringList& ColumnasContrato();
const QStringList& ColumnasEmpleado();
struct TFiltrosAdicionales {
    bool FBoFiltroAdicionalContr = false;
    bool FBoFiltroAdicionalEmple = false;
    QStringList Contrato; // 20 values
    QStringList Empleado; // 8 values
    QString FStValorIndicador;
    bool Usados() const; // a switch is set or state letters are chosen
};
// The condition of one filter value on table.column, with its leading " AND "; empty when it gives none.
QString AgregarFiltro(const QString& tabla, const QString& columna, const QString& valor);

struct TConsultaJoin {
    QString inicial; // the joined statement, on which the parameters are set
    QString final;   // the statement opened
};
TConsultaJoin ConsultaJoin(const QString& base, const QString& filtroEmpresa, const QString& tabEmpr,
                           bool conNroCont, const TFiltrosAdicionales& filtros, const QString& criterios);
bool TieneCampo(const QList<TCampoQBE>& campos, const QString& nombre);

// Criteria of the dialog. Each row's Expresion holds the text of its expression cell.
struct TEntradaCriterios {
    QList<TCampoQBE> filas;
    int clausWhere = 0;        // 1: the text opens the WHERE clause
    QString tabla;             // the table prefix of the dialog (gStTabla)
    QString formatoSesion;     // the date placeholder shown in an untouched date cell
    QString formatoAplicacion; // the application's short date format (its separator)
    QStringList orden;         // "column - ASC" / "column - DESC"
};
struct TCriterios {
    QString sql;
    int filaError = -1; // the row (from 0) of a criterion that cannot be used
    QString error;      // its message, naming the field
    bool ok() const { return filaError < 0; }
};
TCriterios AsignarSQL(const TEntradaCriterios& entrada);
// The table prefix the dialog uses for a caller's qualifier.
QString TablaQBE(const QString& pStTabla, const QList<TCampoQBE>& campos);

// A date cell that still shows a pattern: it equals the placeholder, or a doubled pattern letter (YY, MM,
// DD in either case) touches a date separator.
bool PatronFechaSinLlenar(const QString& celda, const QString& placeholder, const QString& formatoAplicacion);

// The message for a filter value that cannot be used; empty when it can.
QString ErrorFiltro(const QString& columna, const QString& valor);

// Saved queries: a name the user gave, checked (empty when it is usable); and the name of a new query.
QString ErrorNombreConsulta(const QString& nombre);
QString NombreConsulta(int numero); // "SQL" + at least three digits

} // namespace qbe
