/*
 * Supplies the provider's construction and an audit handler that ignores its arguments.
 */
#include "data/USProvider.h"

SProvider::SProvider(QObject* parent) : QObject(parent) {}

SProvider::~SProvider() = default;

void SProvider::GenerarAuditoria(QObject*, QObject*, QObject*, rpc::UpdateKind) {}
