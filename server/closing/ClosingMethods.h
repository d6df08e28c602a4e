#pragma once
// The closing run's server methods ("Procesar"), registered into the server's method table at start.
namespace zbs {
class MethodRegistry;
void registerClosingMethods(MethodRegistry& registry);
} // namespace zbs
