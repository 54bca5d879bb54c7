#pragma once

#include "../../service/zelvo_item.h"

#include <QDateTime>
#include <QString>

// How an item shows in rows and cards, shared by every screen that lists items.

// "—" below one byte; else B, KB, MB or GB with one decimal once divided ("1.5 KB", "4096.0 GB").
QString peso(qint64 bytes);
// The moment in local time as day/month/year ("05/03/2024").
QString _fecha(const QDateTime& momento);
// Name of the type's icon in the app's icon set (assets/iconos/<name>.svg).
QString iconoTipo(const ZelvoItem& item);
// Lower-cased and without accents: what the search compares ("Información" -> "informacion").
QString plegado(const QString& texto);
