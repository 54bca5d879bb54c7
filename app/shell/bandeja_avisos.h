#pragma once

#include "../sync/reglas_avisos.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

struct ResumenPase;

// The synchronizer's word on the desktop: failed uploads, a full plan, a folder that went away and
// the watch limit, through the desktop's notification service, under the rules of `ReglasAvisos`.
// Clicking one opens the window on the sync panel. The person can turn them off (stored).
class AvisosEscritorio : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool activos READ activos NOTIFY activosCambiado)
public:
    static AvisosEscritorio& i();

    // Follows the synchronizer's signals and reads the stored switch; once per process is enough.
    void iniciar();
    bool activos() const { return _activos; }
    QCoro::Task<> ponerActivos(bool activos);
    // Reads the stored switch again (a sign-in as someone else).
    QCoro::Task<> leer();

    // The rules' clock, for tests.
    std::function<qint64()> reloj;

    void _alTerminarPase(const ResumenPase& r);
    void _alLimite(int carpetas, quint64 pase);

signals:
    void activosCambiado();

private:
    AvisosEscritorio();
    void _enviar(TipoAviso tipo, quint64 pase, const QString& titulo, const QString& texto);

    ReglasAvisos _reglas;
    bool _activos = true;
    bool _conectado = false;
};

// The command that raises the per-user limit of watches for good (it asks for the administrator's
// password).
QString comandoLimiteVigilancia();
