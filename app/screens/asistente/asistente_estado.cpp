/*
 * Runs a conversation with the assistant: it loads the areas, asks for consent, sends questions,
 * brings back past conversations, and opens, copies or reports answers. Messages stay as JSON in
 * _mensajes, and mensajes() derives the view's rows from them on each read. A question goes from
 * _enviar through _pedirPermiso to the service, and its answer or its error is appended to the
 * same array. ocupado() keeps a question, a new conversation and a history fetch from overlapping,
 * so each path that sets its flags must clear them again while the object lives. Coroutines check
 * a QPointer after a wait before touching members.
 */
#include "asistente_estado.h"

#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../archivos/archivos_estado.h"
#include "../comun/dialogos.h"
#include "../comun/texto_limite.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

const QString kSinConexion = QStringLiteral("Sin conexión con zelvo. Revise su internet.");
// Holds the provider list the person agreed to, in the form valorPermiso gives, not a plain yes.
const QString kPrefPermiso = QStringLiteral("ia_permiso");
// Longest question the field takes, in characters.
constexpr qsizetype kMaximoPregunta = 4000;

// The text of a key of a message; "" when it is missing or null.
QString textoEn(const Json& objeto, const char* clave) {
    // Accepts a value that is not an object, so callers can read service data without checking its
    // shape first.
    if (!objeto.is_object()) return {};
    auto it = objeto.find(clave);
    if (it == objeto.end() || it->is_null()) return {};
    return textoDe(*it);
}

// The entries of "creados" or "fuentes" that can be shown: {nombre, indice} of each object in the list.
QVariantList entradas(const Json& mensaje, const char* clave) {
    QVariantList r;
    auto it = mensaje.find(clave);
    if (it == mensaje.end() || !it->is_array()) return r;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& e = (*it)[i];
        if (!e.is_object()) continue;
        // The index is the position in the service's list, not in `r`, because abrir looks the
        // entry up there. With an object, a string and an object, the result holds two entries
        // with indices 0 and 2.
        r.append(QVariantMap{{QStringLiteral("nombre"), textoEn(e, "nombre")},
                             {QStringLiteral("indice"), int(i)}});
    }
    return r;
}

// An id of the service is kept as it came; missing or null means there is none.
std::optional<Json> idDe(const Json& objeto, const char* clave) {
    // On a value that is not an object, find gives end(), so that also counts as no id.
    auto it = objeto.find(clave);
    if (it == objeto.end() || it->is_null()) return std::nullopt;
    return *it;
}

} // namespace

AsistenteEstado::AsistenteEstado(QObject* parent) : EstadoPantalla(parent) {}

AsistenteEstado::~AsistenteEstado() {
    // Gives back this screen's share of the static count when it is destroyed during a question.
    // The suspended _enviar stops on its QPointer and never reaches _ponerEnviando(false), so
    // without this esperando() would stay true for good.
    if (_enviando) --_preguntas;
}

// ---- What the view reads ----

QVariantList AsistenteEstado::mensajes() const {
    QVariantList r;
    r.reserve(qsizetype(_mensajes.size()));
    for (const Json& m : _mensajes) {
        const QString rol = textoEn(m, "rol");
        const QString texto = textoEn(m, "texto");
        // An answer can be reported only with text to report and a conversation id to file it
        // under. Messages with the role "error" or "usuario" never qualify.
        r.append(QVariantMap{
            {QStringLiteral("rol"), rol},
            {QStringLiteral("texto"), texto},
            {QStringLiteral("limpio"), limpio(texto)},
            {QStringLiteral("creados"), entradas(m, "creados")},
            {QStringLiteral("fuentes"), entradas(m, "fuentes")},
            {QStringLiteral("reportable"),
             rol == QLatin1String("asistente") && !texto.trimmed().isEmpty() && _conversacionId.has_value()},
        });
    }
    return r;
}

QVariantList AsistenteEstado::areas() const {
    QVariantList r;
    for (const Area& a : _areas)
        r.append(QVariantMap{{QStringLiteral("id"), a.id}, {QStringLiteral("nombre"), a.nombre}});
    return r;
}

void AsistenteEstado::setEntrada(const QString& texto) {
    // Counted in characters; what does not fit of a paste is left out, never half a character.
    QString nuevo = textoLimite::limitar(_entrada, texto, kMaximoPregunta).texto;
    // Ends the two-way binding: the view writing back the same text causes no new signal.
    if (nuevo == _entrada) return;
    // puedeEnviar is announced by cambiado, not by entradaCambiada, so its change is detected
    // here. On an idle screen with ia on, "" to "a" emits both signals, and "a" to "ab" only
    // entradaCambiada.
    const bool podia = puedeEnviar();
    _entrada = nuevo;
    emit entradaCambiada();
    if (podia != puedeEnviar()) emit cambiado();
}

bool AsistenteEstado::puedeEnviar() const {
    return !ocupado() && _ia && !_entrada.trimmed().isEmpty();
}

QString AsistenteEstado::limpio(const QString& texto) {
    // The dot does not match a line break, so a pair of markers split over two lines stays as it
    // is.
    static const QRegularExpression negrita(QStringLiteral(R"(\*\*(.+?)\*\*)"));
    // Only the blanks on the marker's own line go: a marker alone on its line keeps the line break.
    static const QRegularExpression titulo(QStringLiteral(R"(^#{1,6}\h+)"),
                                           QRegularExpression::MultilineOption);
    // The group keeps the indentation, so nested lists keep their shape: "  - uno" becomes "  •
    // uno".
    static const QRegularExpression vineta(QStringLiteral(R"(^(\s*)[*-]\h+)"),
                                           QRegularExpression::MultilineOption);
    QString r = texto;
    // Bold goes first, so that a mark it enclosed stands at the start of the line for the next
    // steps: "**- uno**" becomes "- uno" and then "• uno".
    r.replace(negrita, QStringLiteral("\\1"));
    r.remove(titulo);
    r.replace(vineta, QStringLiteral("\\1• "));
    return r;
}

QString AsistenteEstado::valorPermiso(const QStringList& proveedores) {
    // The value is compared as a whole, so the names and their order both matter: "A" and "B" give
    // "A|B", which differs from "B|A". An empty list gets "-", so consent to it can be stored too.
    return proveedores.isEmpty() ? QStringLiteral("-") : proveedores.join(QLatin1Char('|'));
}

QString AsistenteEstado::textoPermiso(const QStringList& proveedores) {
    const QString destino =
        proveedores.isEmpty()
            ? QStringLiteral("los proveedores de inteligencia artificial que Quentra tenga habilitados")
            : QStringLiteral("estos proveedores de inteligencia artificial: ") +
                  proveedores.join(QStringLiteral(", "));
    return QStringLiteral("Para responderle, zelvo envía su pregunta, esta conversación y fragmentos de los "
                          "archivos de las áreas activadas a Quentra y a ") +
           destino +
           QStringLiteral(".\n\nLas respuestas pueden contener errores. Si no acepta, puede seguir usando el "
                          "resto de la app.");
}

// ---- Loads ----

QCoro::Task<> AsistenteEstado::_cargarAreas() {
    QPointer<AsistenteEstado> yo(this);
    // Only the latest load writes.
    const quint64 carga = ++_ultimaCarga;
    ListaAreas lista;
    std::function<QCoro::Task<>()> pedir = [&]() -> QCoro::Task<> {
        lista = co_await _propia([](Api& api) { return api.areas(); });
    };
    const std::exception_ptr fallo = co_await _probar(std::move(pedir), false);
    // Tested before the failure, so an outdated load cannot add an error to the conversation.
    if (!yo || carga != _ultimaCarga) co_return;
    if (fallo) {
        _falla(fallo);
        co_return;
    }
    _areas = std::move(lista.areas);
    _ia = lista.ia;
    emit cambiado();
}

void AsistenteEstado::_falla(const std::exception_ptr& fallo) {
    // When _manejar takes the failure over, nothing is added to the conversation. Other failures
    // become a message with the role "error", in line with the rest.
    if (_manejar(fallo)) return;
    _agregar(Json{{"rol", "error"}, {"texto", mensajeDe(fallo, kSinConexion).toStdString()}});
    emit bajar();
}

void AsistenteEstado::_agregar(Json mensaje) {
    _mensajes.push_back(std::move(mensaje));
    emit mensajesCambiados();
}

void AsistenteEstado::_ponerEnviando(bool enviando) {
    // A repeated value must not count twice: _preguntas is shared by all instances and has to rise
    // and fall by exactly one per question.
    if (enviando == _enviando) return;
    _enviando = enviando;
    _preguntas += enviando ? 1 : -1;
    emit cambiado();
}

const Json* AsistenteEstado::_mensaje(int indice) const {
    // The result points into _mensajes and is valid only until the array changes. Callers copy
    // what they need out of it before starting a coroutine.
    if (indice < 0 || std::size_t(indice) >= _mensajes.size()) return nullptr;
    return &_mensajes[std::size_t(indice)];
}

// ---- A question ----

QCoro::Task<> AsistenteEstado::_enviar() {
    // Copied now: the consent dialog may stay open for a while, and this is the question that will
    // be sent.
    const QString pregunta = _entrada.trimmed();
    if (pregunta.isEmpty() || ocupado() || !_ia) co_return;
    QPointer<AsistenteEstado> yo(this);
    // Set before the consent step, so a second press meanwhile stops at the guard above and
    // esperando() already covers the dialog.
    _ponerEnviando(true);

    bool permitido = false;
    try {
        permitido = co_await _pedirPermiso();
    } catch (...) {
        if (!yo) co_return;
        // A failed provider lookup or a failed save of the consent ends here too. The question has
        // not been sent and is still in the field.
        _falla(std::current_exception());
        _ponerEnviando(false);
        co_return;
    }
    if (!yo) co_return;
    if (!permitido) {
        _ponerEnviando(false);
        co_return;
    }

    // The field is cleared only once consent is there; after a refusal the text stays for another
    // try.
    setEntrada(QString());
    _agregar(Json{{"rol", "usuario"}, {"texto", pregunta.toStdString()}});
    emit bajar();

    try {
        // Without a conversation a JSON null goes in place of the id.
        const Json respuesta = co_await _propia(
            [&](Api& api) { return api.preguntar(pregunta, _areaId, _conversacionId.value_or(nullptr)); });
        if (!yo) co_return;
        // Comes before _agregar, whose signal makes the view read mensajes(): `reportable` depends
        // on this id, and the first answer would otherwise show as not reportable.
        _conversacionId = idDe(respuesta, "conversacion_id");
        Json mensaje{{"rol", "asistente"}};
        // Copies the answer's keys into the message, which is how "texto", "creados" and "fuentes"
        // reach the row.
        for (const auto& [clave, valor] : respuesta.items())
            mensaje[clave] = valor;
        _agregar(std::move(mensaje));
    } catch (...) {
        if (!yo) co_return;
        _falla(std::current_exception());
        // The question returns to the field so it can be sent again, unless something new was
        // typed during the wait.
        if (_entrada.isEmpty()) setEntrada(pregunta);
    }
    _ponerEnviando(false);
    emit bajar();
}

QCoro::Task<bool> AsistenteEstado::_pedirPermiso() {
    // Once granted, consent holds for this object's lifetime without asking for the providers
    // again.
    if (_permitido) co_return true;
    QPointer<AsistenteEstado> yo(this);
    const QStringList proveedores = co_await _propia([](Api& api) { return api.proveedoresIa(); });
    const QString valor = valorPermiso(proveedores);
    if (!yo) co_return false;
    // Consent covers a particular provider list. If "A" was accepted and the service now names "A"
    // and "B", "A" != "A|B" and the dialog appears again.
    if (co_await _api().leerPref(kPrefPermiso) == valor) {
        if (yo) _permitido = true;
        co_return true;
    }
    if (!yo) co_return false;

    // Raised before the signal, because responderConsentimiento ignores an answer while this is
    // false.
    _esperandoConsentimiento = true;
    emit consentimientoPedido(QStringLiteral("¿Permite usar la inteligencia artificial?"),
                              textoPermiso(proveedores));
    const std::optional<bool> permitir = co_await _esperar(&AsistenteEstado::consentimientoRespondido);
    // No answer at all counts as a refusal, and nothing is stored, so the next question asks
    // again.
    if (!yo || !permitir.value_or(false)) co_return false;
    // Saved before _permitido is set: if saving throws, _enviar reports it and the question is not
    // sent.
    co_await _api().guardarPref(kPrefPermiso, valor);
    if (yo) _permitido = true;
    co_return true;
}

void AsistenteEstado::responderConsentimiento(bool permitir) {
    if (!_esperandoConsentimiento) return;
    // Lowered before the answer goes out, so one request takes one answer and a second call does
    // nothing.
    _esperandoConsentimiento = false;
    emit consentimientoRespondido(permitir);
}

void AsistenteEstado::abrirPrivacidad() {
    QString base = _api().base().toString();
    // Removes every trailing slash, so the joined address has exactly one before "privacidad".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    _abrirFuera(QUrl(base + QStringLiteral("/privacidad")), QStringLiteral("No se pudo abrir el navegador."));
}

// ---- Conversations ----

void AsistenteEstado::nueva() {
    // An answer still on its way would land in the emptied conversation and give it the old id.
    if (ocupado()) return;
    _conversacionId.reset();
    _mensajes = Json::array();
    emit mensajesCambiados();
    emit cambiado();
}

void AsistenteEstado::elegirArea(const QVariant& id) {
    std::optional<QString> nuevo;
    // An undefined from QML arrives as an invalid variant and a null as a null one; both leave
    // `nuevo` empty, which means all areas.
    if (id.isValid() && !id.isNull()) nuevo = id.toString();
    if (nuevo == _areaId) return;
    _areaId = nuevo;
    emit cambiado();
}

QCoro::Task<> AsistenteEstado::_historial() {
    if (ocupado()) co_return;
    QPointer<AsistenteEstado> yo(this);
    // Busy until the chosen conversation is on screen: a question sent meanwhile would be replaced by it.
    _cargandoHistorial = true;
    emit cambiado();
    // Each exit below with the object alive must go through this, or ocupado() stays true and no
    // question can be sent.
    const auto terminar = [&] {
        if (!yo) return;
        _cargandoHistorial = false;
        emit cambiado();
    };

    Json lista;
    try {
        lista = co_await _propia([](Api& api) { return api.conversaciones(); });
    } catch (...) {
        if (yo) _falla(std::current_exception());
        terminar();
        co_return;
    }
    if (!yo) co_return;

    Hoja hoja;
    // The sheet opens even with nothing to choose; its title then carries the message.
    if (lista.empty()) hoja.titulo = QStringLiteral("Aún no hay conversaciones.");
    for (const Json& c : lista)
        if (c.is_object())
            hoja.opciones.append({textoEn(c, "id"), textoEn(c, "titulo"), QStringLiteral("conversaciones")});
    // Turns trabajando() off while ocupado() stays true: no progress is shown behind the sheet,
    // yet nothing else can start.
    _eligiendo = true;
    emit cambiado();
    const std::optional<QString> elegida = co_await _dialogos().hoja(std::move(hoja));
    if (!yo) co_return;
    _eligiendo = false;
    emit cambiado();
    // The id goes back to the service as it listed it.
    std::optional<Json> id;
    if (elegida)
        for (const Json& c : lista)
            if (c.is_object() && c.contains("id") && textoEn(c, "id") == *elegida) {
                // The sheet returns text, so the choice is matched back to its entry and the id is
                // kept in its own JSON type.
                id = c["id"];
                break;
            }
    // Covers a sheet closed without a choice as well as a choice that matches no entry.
    if (!id) {
        terminar();
        co_return;
    }

    try {
        const Json conversacion = co_await _propia([&](Api& api) { return api.conversacion(*elegida); });
        if (!yo) co_return;
        // The conversation on screen is replaced only after the fetch succeeds. If it fails, the
        // old one stays and the error is added below it.
        _conversacionId = std::move(id);
        _mensajes = Json::array();
        if (auto m = conversacion.find("mensajes"); m != conversacion.end() && m->is_array())
            for (const Json& mensaje : *m)
                if (mensaje.is_object()) _mensajes.push_back(mensaje);
        emit mensajesCambiados();
        emit bajar();
    } catch (...) {
        if (yo) _falla(std::current_exception());
    }
    terminar();
}

// ---- Answers ----

void AsistenteEstado::abrir(int mensaje, const QString& lista, int indice) {
    const Json* m = _mensaje(mensaje);
    if (!m || (lista != QLatin1String("creados") && lista != QLatin1String("fuentes"))) return;
    auto it = m->find(lista.toStdString());
    // The index is checked here because operator[] on a const JSON array does no bounds check of
    // its own.
    if (it == m->end() || !it->is_array() || indice < 0 || std::size_t(indice) >= it->size()) return;
    _abrir((*it)[std::size_t(indice)]);
}

// The entry is taken by value, since _mensajes may change while the address is being fetched.
QCoro::Task<> AsistenteEstado::_abrir(Json entrada) {
    QPointer<AsistenteEstado> yo(this);
    try {
        const QUrl direccion = co_await _propia(
            [&](Api& api) { return api.urlDescarga(textoEn(entrada, "id"), textoEn(entrada, "ambito")); });
        AbridorUrl* abridor = Plataforma::i().abridor;
        // A platform without an opener counts as not opened, so both cases reach the throw and are
        // reported like a service failure.
        const bool abierta = abridor && co_await abridor->abrir(direccion);
        if (!abierta) throw ApiError(QStringLiteral("No se pudo abrir el archivo."));
    } catch (...) {
        if (yo) _falla(std::current_exception());
    }
}

void AsistenteEstado::reportar(int mensaje) {
    if (const Json* m = _mensaje(mensaje)) _reportar(textoEn(*m, "texto"));
}

QCoro::Task<> AsistenteEstado::_reportar(QString texto) {
    QPointer<AsistenteEstado> yo(this);
    Hoja hoja;
    hoja.titulo = QStringLiteral("Reportar respuesta");
    hoja.subtitulo = QStringLiteral("Quien administra zelvo verá esta respuesta.");
    // In each pair the first text is the reason sent to the service and the second is what the
    // person reads.
    hoja.opciones = {
        {QStringLiteral("ofensiva"), QStringLiteral("Es ofensiva o dañina")},
        {QStringLiteral("falsa"), QStringLiteral("Es falsa o engañosa")},
        {QStringLiteral("privada"), QStringLiteral("Muestra datos que no debería")},
        {QStringLiteral("otro"), QStringLiteral("Otro motivo")},
    };
    const std::optional<QString> motivo = co_await _dialogos().hoja(std::move(hoja));
    if (!yo || !motivo || !_conversacionId) co_return;
    QString aviso = QStringLiteral("Gracias. Revisaremos la respuesta.");
    bool error = false;
    try {
        co_await _api().reportarRespuesta(*_conversacionId, texto, *motivo);
    } catch (...) {
        // A failed report shows as a notice, unlike other failures here, and leaves the
        // conversation untouched.
        aviso = mensajeDe(std::current_exception(), kSinConexion);
        error = true;
    }
    if (yo) _aviso(aviso, error);
}

void AsistenteEstado::copiar(int mensaje) {
    const Json* m = _mensaje(mensaje);
    Portapapeles* portapapeles = Plataforma::i().portapapeles;
    if (!m || !portapapeles) return;
    // Copies the text without its markers, the same form that mensajes() gives as `limpio`.
    portapapeles->copiar(limpio(textoEn(*m, "texto")));
    _aviso(QStringLiteral("Respuesta copiada."));
}

// ---- Tests of the view ----

void AsistenteEstado::ponerParaPruebas(const QVariantMap& estado) {
    _iniciado = true;
    // Takes a new number without starting a load, so one still running finds itself outdated at
    // its own check.
    ++_ultimaCarga;
    _mensajes = Json::array();
    // Each message goes through JSON text because the conversation is held as Json, not as
    // variants.
    for (const QVariant& v : estado.value(QStringLiteral("mensajes")).toList())
        _mensajes.push_back(Json::parse(QJsonDocument::fromVariant(v).toJson().toStdString()));
    _areas.clear();
    for (const QVariant& v : estado.value(QStringLiteral("areas")).toList()) {
        const QVariantMap a = v.toMap();
        _areas.append(
            Area{a.value(QStringLiteral("id")).toString(), a.value(QStringLiteral("nombre")).toString()});
    }
    elegirArea(estado.value(QStringLiteral("areaId")));
    _ia = estado.value(QStringLiteral("ia"), true).toBool();
    // Goes through _ponerEnviando rather than the field, so the shared count stays in step and the
    // destructor can give it back.
    _ponerEnviando(estado.value(QStringLiteral("enviando")).toBool());
    const QVariant conversacion = estado.value(QStringLiteral("conversacionId"));
    if (conversacion.isValid() && !conversacion.isNull())
        _conversacionId = Json(conversacion.toString().toStdString());
    else
        _conversacionId.reset();
    emit mensajesCambiados();
    emit cambiado();
}
