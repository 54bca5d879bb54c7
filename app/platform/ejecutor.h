#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Runs a program, found through the search path of executables, and waits for it to exit.
class Ejecutor {
public:
    virtual ~Ejecutor() = default;
    // The exit status; throws ErrorPlataforma("PROCESO") when the program cannot be started.
    virtual QCoro::Task<int> ejecutar(QString programa, QStringList argumentos) = 0;
};
