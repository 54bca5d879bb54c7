#pragma once

#include <QString>
#include <optional>

// Why a service base address cannot be used, or none when it can: it must be an origin (scheme and
// host, no path), and plain http is allowed only for a loopback host.
std::optional<QString> problemaDeBase(const QString& base);
