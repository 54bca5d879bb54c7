#pragma once

#include <QtGlobal>
#include <array>
#include <optional>

// What the synchronizer tells the person through the desktop's notifications.
enum class TipoAviso { fallos, planLleno, carpetaPerdida, limiteVigilancia };

// When a notice may go out: at most one of each kind per pass, and never two within a minute,
// whatever their kinds. A notice held back is dropped, not queued: the panel shows the same.
class ReglasAvisos {
public:
    static constexpr qint64 kIntervaloMs = 60'000;

    // True when a notice of `tipo` for the pass numbered `pase` may go out at `ahoraMs`; it is then
    // counted as sent.
    bool permitir(TipoAviso tipo, quint64 pase, qint64 ahoraMs);

private:
    std::array<std::optional<quint64>, 4> _ultimoPase;
    std::optional<qint64> _ultimaHora;
};
