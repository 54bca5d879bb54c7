#include "actividad.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;

// A file of `kMaximo` lines of at most two texts each stays well below this; a larger one was not
// written here and is read no further.
constexpr qint64 kLecturaMaxima = 4LL * 1024 * 1024;

const char* nombreTipo(EventoActividad::Tipo t) {
    switch (t) {
    case EventoActividad::Tipo::subido:
        return "subido";
    case EventoActividad::Tipo::fallo:
        return "fallo";
    case EventoActividad::Tipo::pase:
        return "pase";
    }
    return "";
}

std::string recortado(const QString& texto) {
    return texto.left(Actividad::kTextoMaximo).toStdString();
}

std::optional<EventoActividad> leerLinea(const QByteArray& linea) {
    const json j = json::parse(linea.constData(), linea.constData() + linea.size(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto texto = [&j](const char* clave) -> std::optional<QString> {
        const auto it = j.find(clave);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto entero = [&j](const char* clave) -> std::optional<qint64> {
        const auto it = j.find(clave);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<qint64>();
    };
    EventoActividad e;
    const auto tipo = texto("t");
    const auto hora = entero("h");
    if (!tipo || !hora) return std::nullopt;
    e.hora = *hora;
    if (*tipo == QLatin1String("subido")) {
        const auto r = texto("r");
        const auto b = entero("b");
        if (!r || !b || *b < 0) return std::nullopt;
        e.tipo = EventoActividad::Tipo::subido;
        e.relativa = *r;
        e.tam = *b;
    } else if (*tipo == QLatin1String("fallo")) {
        const auto r = texto("r");
        const auto m = texto("m");
        if (!r || !m) return std::nullopt;
        e.tipo = EventoActividad::Tipo::fallo;
        e.relativa = *r;
        e.motivo = *m;
    } else if (*tipo == QLatin1String("pase")) {
        const auto s = entero("s");
        const auto f = entero("f");
        if (!s || !f || *s < 0 || *f < 0 || *s > INT_MAX || *f > INT_MAX) return std::nullopt;
        e.tipo = EventoActividad::Tipo::pase;
        e.subidos = int(*s);
        e.fallos = int(*f);
    } else {
        return std::nullopt;
    }
    return e;
}

// The complete lines of a file, and where the last of them ends (what follows it is torn).
struct Leido {
    QList<QByteArray> lineas;
    qint64 finCompleto = 0;
    bool existe = false;
};

Leido leerArchivo(const QString& ruta) {
    Leido salida;
    QFile f(ruta);
    if (!QFileInfo(ruta).isFile() || !f.open(QIODevice::ReadOnly)) return salida;
    salida.existe = true;
    const QByteArray datos = f.read(kLecturaMaxima);
    const qsizetype fin = datos.lastIndexOf('\n');
    if (fin < 0) return salida;
    salida.finCompleto = fin + 1;
    salida.lineas = datos.left(fin).split('\n');
    return salida;
}

} // namespace

QString EventoActividad::nombre() const {
    const qsizetype corte = relativa.lastIndexOf(u'/');
    return corte < 0 ? relativa : relativa.mid(corte + 1);
}

QString EventoActividad::carpeta() const {
    const qsizetype corte = relativa.lastIndexOf(u'/');
    return corte < 0 ? QString() : relativa.left(corte);
}

Actividad::Actividad(QString archivo) : _archivo(std::move(archivo)) {}

Actividad::~Actividad() {
    if (_fd >= 0) ::close(_fd);
}

QString Actividad::archivoPara(const QString& datos, const QString& carpeta) {
    const QByteArray digesto =
        QCryptographicHash::hash(QFile::encodeName(carpeta), QCryptographicHash::Sha256).toHex().left(32);
    return datos + QStringLiteral("/actividad/") + QString::fromLatin1(digesto) + QStringLiteral(".jsonl");
}

void Actividad::cargar() {
    _eventos.clear();
    const Leido previo = leerArchivo(_archivo + QStringLiteral(".1"));
    const Leido actual = leerArchivo(_archivo);
    for (const Leido* l : {&previo, &actual})
        for (const QByteArray& linea : l->lineas)
            if (auto e = leerLinea(linea)) _eventos.push_back(std::move(*e));
    while (_eventos.size() > size_t(kMaximo))
        _eventos.pop_front();
    _lineas = int(actual.lineas.size());
    // A torn tail would swallow the next line written after it.
    if (actual.existe && QFileInfo(_archivo).size() != actual.finCompleto) {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
        ::truncate(QFile::encodeName(_archivo).constData(), actual.finCompleto);
    }
}

bool Actividad::_abrir() {
    if (_fd >= 0) return true;
    const QString carpeta = QFileInfo(_archivo).path();
    const QByteArray c = QFile::encodeName(carpeta);
    QDir().mkpath(QFileInfo(carpeta).path());
    if (::mkdir(c.constData(), 0700) != 0 && errno != EEXIST) return false;
    // Names of the person's files: for their eyes only, whatever the umask or an older folder says.
    struct stat st {};
    if (::lstat(c.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 0777) != 0700) ::chmod(c.constData(), 0700);
    _fd = ::open(QFile::encodeName(_archivo).constData(),
                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_fd < 0) return false;
    if (::fstat(_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(_fd);
        _fd = -1;
        return false;
    }
    if ((st.st_mode & 0777) != 0600) ::fchmod(_fd, 0600);
    return true;
}

void Actividad::_rotar() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    ::rename(QFile::encodeName(_archivo).constData(),
             QFile::encodeName(_archivo + QStringLiteral(".1")).constData());
    _lineas = 0;
}

void Actividad::anotar(EventoActividad e) {
    if (apagada) return;
    e.relativa.truncate(kTextoMaximo);
    e.motivo.truncate(kTextoMaximo);
    json j = json::object();
    j["t"] = nombreTipo(e.tipo);
    j["h"] = e.hora;
    switch (e.tipo) {
    case EventoActividad::Tipo::subido:
        j["r"] = recortado(e.relativa);
        j["b"] = e.tam;
        break;
    case EventoActividad::Tipo::fallo:
        j["r"] = recortado(e.relativa);
        j["m"] = recortado(e.motivo);
        break;
    case EventoActividad::Tipo::pase:
        j["s"] = e.subidos;
        j["f"] = e.fallos;
        break;
    }
    _eventos.push_back(std::move(e));
    if (_eventos.size() > size_t(kMaximo)) _eventos.pop_front();

    // The list on screen is what matters; a disk that refuses only costs the next start its history.
    if (_lineas >= kMaximo) _rotar();
    if (_abrir()) {
        const std::string linea = j.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
        // One write: a kill leaves this line whole or torn, never a later one glued to it.
        const ssize_t n = ::write(_fd, linea.data(), linea.size());
        if (n == ssize_t(linea.size())) {
            ++_lineas;
        } else if (n > 0) {
            // A short write (a full disk) leaves a torn line: the next start cuts it off.
            ::close(_fd);
            _fd = -1;
            _lineas = kMaximo;
        }
    }
    emit anotado();
}
