#pragma once
// Registers every method of the remote data module except the closing run's (closing/ClosingMethods.h).
namespace zbs {
class MethodRegistry;
void registerLoginMethods(
    MethodRegistry& registry); // Set_Appserver, ProgramLogin, AsignaEmpresa, ActualizarSalidas
void registerQueryMethods(MethodRegistry& registry);  // BuscarFechaServidor, BuscarMotivoCierre, Generic,
                                                      // EjecutarSQL, DiviPol, Progreso
void registerServerMethods(MethodRegistry& registry); // all of the above and the closing run's
} // namespace zbs
