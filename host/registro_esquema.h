#pragma once

#include <QString>

// Makes the desktop start `ejecutable` for zelvo:// addresses: a desktop entry in the user's
// applications folder and the default handler in mimeapps.list. Changes only what differs and
// keeps every other line of mimeapps.list. False when a file could not be written.
bool registrarEsquema(const QString& ejecutable, const QString& carpetaDatos, const QString& carpetaConfig);

// Exec= value for a path, quoted and escaped as desktop entries require.
QString execDeEntrada(const QString& ejecutable);

inline constexpr char kEntradaEscritorio[] = "app.qn.zelvo.zelvo.desktop";
