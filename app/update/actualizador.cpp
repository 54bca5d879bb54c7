#include "actualizador.h"

Actualizador& Actualizador::i() {
    static Actualizador* unico = new Actualizador;
    return *unico;
}

Actualizador* Actualizador::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&i(), QQmlEngine::CppOwnership);
    return &i();
}

QVariant Actualizador::novedad() const {
    if (!_novedad) return QVariant();
    return QVariantMap{{QStringLiteral("version"), _novedad->version},
                       {QStringLiteral("compilacion"), _novedad->compilacion}};
}

void Actualizador::_ponerNovedad(std::optional<Novedad> novedad) {
    _novedad = std::move(novedad);
    emit novedadCambiada();
}
