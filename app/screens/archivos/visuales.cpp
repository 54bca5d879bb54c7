#include "visuales.h"

#include <QStringList>
#include <array>

QString peso(qint64 bytes) {
    if (bytes < 1) return QStringLiteral("—");
    static const std::array<const char*, 4> unidades{"B", "KB", "MB", "GB"};
    double valor = double(bytes);
    std::size_t divisiones = 0;
    while (valor >= 1024 && divisiones < unidades.size() - 1) {
        valor /= 1024;
        ++divisiones;
    }
    // Whole bytes are exact; anything divided gets one decimal with a point, whatever the locale.
    const QString cifra = divisiones == 0 ? QString::number(bytes) : QString::number(valor, 'f', 1);
    return cifra + u' ' + QLatin1String(unidades[divisiones]);
}

QString _fecha(const QDateTime& momento) {
    if (!momento.isValid()) return {};
    return momento.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

QString iconoTipo(const ZelvoItem& item) {
    if (item.esCarpeta) return QStringLiteral("carpeta_llena");
    const auto punto = item.nombre.lastIndexOf(u'.');
    const QString ext = punto < 0 ? QString() : item.nombre.mid(punto + 1).toLower();
    static const QList<std::pair<QStringList, QString>> tabla{
        {{"jpg", "jpeg", "png", "gif", "webp", "heic", "svg"}, QStringLiteral("imagen")},
        {{"mp4", "mov", "avi", "mkv", "webm"}, QStringLiteral("pelicula")},
        {{"mp3", "wav", "m4a", "aac", "ogg"}, QStringLiteral("musica")},
        {{"pdf"}, QStringLiteral("pdf")},
        {{"zip", "rar", "7z", "gz"}, QStringLiteral("comprimido")},
        {{"xls", "xlsx", "csv"}, QStringLiteral("tabla")},
        {{"doc", "docx", "txt", "rtf"}, QStringLiteral("documento")},
    };
    if (!ext.isEmpty()) {
        for (const auto& [extensiones, icono] : tabla) {
            if (extensiones.contains(ext)) return icono;
        }
    }
    return QStringLiteral("archivo");
}

namespace {
// Accents written over or under a letter (Latin, Greek, Cyrillic). Marks of other scripts, such as the
// kana voicing marks, change the letter itself and are kept.
bool esAcento(char16_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}
} // namespace

QString plegado(const QString& texto) {
    // Lower-cased first: a capital such as "İ" lowers to a letter and a dot above, and the dot then
    // goes with the other accents. "ñ" folds to "n" like any other accented letter.
    const QString partido = texto.toLower().normalized(QString::NormalizationForm_D);
    QString limpio;
    limpio.reserve(partido.size());
    for (const QChar c : partido) {
        if (!esAcento(c.unicode())) limpio.append(c);
    }
    // Composed again, so that what the decomposition split apart without accents (Hangul syllables)
    // reads as it came.
    return limpio.normalized(QString::NormalizationForm_C);
}
