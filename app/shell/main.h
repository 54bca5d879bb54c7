#pragma once

#include <QCoroTask>

class QQmlApplicationEngine;

namespace app {
// The app's entry: session, tray, root, updater, in that order. Returns once the root is shown.
QCoro::Task<> main(QQmlApplicationEngine& motor);
// What runs when the service declares the session expired.
QCoro::Task<> alExpirarSesion();
// Starts compiling the root's QML in the background (types only: no scene, nothing that ticks). Called
// while main() waits for the secure store; a hidden start has it ready for the window's first show.
void precargarRaiz(QQmlApplicationEngine& motor);
// The stored sync choice taken up without the files screen (a start with the window hidden).
QCoro::Task<> reanudarSincronizacion();
// What must end before an automatic update may end the process.
void registrarOcupados();
} // namespace app
