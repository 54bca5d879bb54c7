#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// Makes the desktop know the client: a desktop entry in the user's applications folder, the brand
// icon in the user's icon theme at the sizes launchers ask for, and the default handler for zelvo://
// addresses in mimeapps.list. Changes only what differs and keeps every other line of mimeapps.list.
// False when a file could not be written.
bool registrarEsquema(const QString& ejecutable, const QString& carpetaDatos, const QString& carpetaConfig,
                      const QImage& marca);

// Exec= value for a path, quoted and escaped as desktop entries require.
QString execDeEntrada(const QString& ejecutable);

// The brand mark at every icon size, for the window.
QIcon iconoDeMarca(const QImage& marca);

inline constexpr char kIdAplicacion[] = "app.qn.zelvo.zelvo";
inline constexpr char kEntradaEscritorio[] = "app.qn.zelvo.zelvo.desktop";
inline constexpr int kLadosIcono[] = {16, 22, 24, 32, 48, 64, 128, 256};
