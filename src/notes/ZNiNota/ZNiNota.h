#pragma once
// libZNiNota.so: the suite's default note printing, loaded by name by the notes form. PImprimirNota reads
// the notes that the notes form's statement lists (bound again from the user, form, field and value given),
// renders them to a PDF in the temporary folder ("Notas-<form>.pdf") and shows them in a print preview over
// the given window. Nothing is returned and nothing thrown: a failure shows a message box instead.
#include <QtGlobal>

class IProviderServer;
class QPagedPaintDevice;
class TDataSet;

#define ZB_NOTA_EXPORT extern "C" __attribute__((visibility("default")))

ZB_NOTA_EXPORT void PImprimirNota(quintptr pHandle, IProviderServer* pServidor, const char16_t* pUsuario,
                                  const char16_t* pForma, const char16_t* pCampo, const char16_t* pTema,
                                  const char16_t* pAlias, const char16_t* pSql) noexcept;
