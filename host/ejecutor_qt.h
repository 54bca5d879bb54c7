#pragma once

#include "platform/ejecutor.h"

// Runs programs with QProcess: the program is looked up in PATH, its output is dropped.
class EjecutorQt : public Ejecutor {
public:
    QCoro::Task<int> ejecutar(QString programa, QStringList argumentos) override;
};
