// Demo data for the demo run: a company of two people (one manages areas), one person on their own,
// and enough files, shares, NAS items and areas to show every screen.
#include "servicio.h"
#include "servicio_cripto.h"

#include <array>
#include <fstream>
#include <iostream>

namespace servicio {

namespace fs = std::filesystem;

namespace {

// The LL makes the products 64-bit: 50 * GiB is 53687091200, far beyond a 32-bit int.
constexpr int64_t GiB = 1024LL * 1024 * 1024;

// One row of the demo table. The password is in clear because imprimirCredencialesDemo shows it;
// sembrarDemo stores its hash.
struct PersonaDemo {
    const char* nombre;
    const char* correo;
    const char* documento;
    const char* clave;
    bool empresa;
    bool gestiona;
    const char* plan;
    int64_t cuota;
};

// The order matters: sembrarDemo picks people by position, and the first two must belong to the
// company because they also own NAS items.
const std::array<PersonaDemo, 3> personasDemo{{
    {"Ana Ríos", "ana@zelvo.test", "10000001", "ana-demo", true, true, "Empresa", 50 * GiB},
    {"Bruno Paz", "bruno@zelvo.test", "10000002", "bruno-demo", true, false, "Empresa", 10 * GiB},
    {"Carla Vega", "carla@zelvo.test", "10000003", "carla-demo", false, false, "Gratis", 2 * GiB},
}};

// The CRC-32 that PNG uses, bit by bit and without a table, which is enough for a few small
// images. It starts with all ones and is inverted at the end, as the format requires.
uint32_t crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
        c ^= b;
        // 0 - (c & 1) is all ones when the lowest bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

// Highest byte first, the order PNG uses for its integers: 96 is written as 00 00 00 60.
void agregarBE(std::string& s, uint32_t v) {
    for (int k = 3; k >= 0; --k)
        s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers the type as well, so even the empty IEND has four bytes to sum.
void trozo(std::string& png, const char* tipo, const std::string& datos) {
    agregarBE(png, static_cast<uint32_t>(datos.size()));
    std::string t = std::string(tipo) + datos;
    png += t;
    agregarBE(png, crc32(t));
}

// A small uncompressed PNG (zlib "stored" block) with a diagonal two-colour gradient.
std::string pngDemo(uint8_t r1, uint8_t g1, uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2) {
    // A row takes 1 + 96 * 3 = 289 bytes, and 64 rows make 18496. The total must stay within
    // 65535, the most a stored block can hold; a larger image would need several blocks.
    const uint32_t ancho = 96, alto = 64;
    std::string crudo;
    for (uint32_t y = 0; y < alto; ++y) {
        // Every PNG row starts with its filter type; 0 means the bytes are stored unfiltered.
        crudo += '\0';
        for (uint32_t x = 0; x < ancho; ++x) {
            // Goes from 0 in the top left corner to 1 in the bottom right one, where x + y is 95 +
            // 63 = 158, the same as ancho + alto - 2.
            double t = (x + y) / double(ancho + alto - 2);
            crudo += static_cast<char>(r1 + (r2 - r1) * t);
            crudo += static_cast<char>(g1 + (g2 - g1) * t);
            crudo += static_cast<char>(b1 + (b2 - b1) * t);
        }
    }
    // The two-byte zlib header. The 0x01 that follows marks a block that is both the last one and
    // stored without compression.
    std::string zlib = "\x78\x01";
    zlib += '\x01';
    // The length and then its complement, lowest byte first, unlike the rest of the PNG: 18496 is
    // 0x4840, written as 40 48 BF B7. A decoder rejects the block if the two don't match.
    uint16_t n = static_cast<uint16_t>(crudo.size());
    zlib += static_cast<char>(n & 0xFF);
    zlib += static_cast<char>(n >> 8);
    zlib += static_cast<char>(~n & 0xFF);
    zlib += static_cast<char>((~n >> 8) & 0xFF);
    zlib += crudo;
    // Adler-32 of the uncompressed bytes, which closes the zlib stream: a is a running sum from 1,
    // b is the sum of the values of a, both modulo 65521. b goes in the high half, and the result
    // is written highest byte first.
    uint32_t a = 1, b = 0;
    for (unsigned char ch : crudo) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    agregarBE(zlib, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    agregarBE(ihdr, ancho);
    agregarBE(ihdr, alto);
    // The length is given because the literal contains zeros; without it the string would end
    // after two bytes. They say 8 bits per channel, RGB colour, and the standard compression and
    // filter methods without interlacing.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    // The header has to come first and IEND last.
    trozo(png, "IHDR", ihdr);
    trozo(png, "IDAT", zlib);
    trozo(png, "IEND", "");
    return png;
}

} // namespace

// Reads the same table that sembrarDemo stores, so the list matches the accounts it creates. It
// does not look at the database.
void Servicio::imprimirCredencialesDemo() const {
    std::cout << "Personas de demostración (correo o documento / contraseña):\n";
    for (const auto& p : personasDemo)
        std::cout << "  " << p.nombre << ": " << p.correo << " o " << p.documento << " / " << p.clave
                  << (p.empresa ? (p.gestiona ? "  (empresa, administra áreas)" : "  (empresa)")
                                : "  (sin empresa)")
                  << "\n";
    std::cout << std::flush;
}

void Servicio::sembrarDemo() {
    // A single person in the table is enough to skip everything, so restarting the demo doesn't
    // duplicate data.
    if (bd_->una("SELECT 1 FROM personas LIMIT 1")) return;
    bd_->cambiar("INSERT INTO empresas(nombre, ia, cuota_nas) VALUES('Obras del Sur', 1, ?1)", {20 * GiB});
    // Read right after its insert, before another insert changes the last id.
    auto empresa = bd_->ultimoId();
    std::vector<Persona> p;
    for (const auto& d : personasDemo) {
        bd_->cambiar(
            "INSERT INTO personas(correo, documento, nombre, clave, empresa_id, gestiona, plan, cuota) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            {d.correo, d.documento, d.nombre, hashClave(d.clave),
             d.empresa ? std::optional<int64_t>(empresa) : std::nullopt, d.gestiona ? 1 : 0, d.plan,
             d.cuota});
        // Read back from the database, so that the Persona used below has its id and the company
        // as stored. The row was inserted just above, hence the direct dereference.
        p.push_back(*personaPorId(bd_->ultimoId()));
    }
    const auto &ana = p[0], &bruno = p[1], &carla = p[2];

    // One area has leer at 1 and the other at 0, so the demo contains both cases.
    bd_->cambiar("INSERT INTO areas(empresa_id, nombre, leer) VALUES(?1, 'Recursos humanos', 1)", {empresa});
    auto rrhh = bd_->ultimoId();
    bd_->cambiar("INSERT INTO areas(empresa_id, nombre, leer) VALUES(?1, 'Legal', 0)", {empresa});
    auto legal = bd_->ultimoId();

    // Inserts the folder row directly and returns its id, to be used as dentro for what goes
    // inside. With "nas" the item carries the owner's company; any other ambito makes it a
    // personal item with no company.
    auto carpeta = [&](const Persona& quien, const std::string& ambito, std::optional<std::string> dentro,
                       const std::string& nombre) {
        auto id = aleatorioHex(16);
        bd_->cambiar(
            "INSERT INTO items(id, espacio, dueno_id, empresa_id, carpeta_id, tipo, nombre, actualizado) "
            "VALUES(?1, ?2, ?3, ?4, ?5, 'folder', ?6, ?7)",
            {id, ambito == "nas" ? "nas" : "propio", quien.id,
             ambito == "nas" ? quien.empresaId : std::nullopt, dentro, nombre, ahora()});
        return id;
    };
    auto archivo = [&](const Persona& quien, const std::string& ambito, std::optional<std::string> dentro,
                       const std::string& nombre, const std::string& contenido,
                       std::optional<int64_t> area = std::nullopt) {
        auto temporal = carpetaTemporal() / aleatorioHex(16);
        // The unnamed stream is destroyed at the end of this statement, so the content is flushed
        // and the file closed before crearArchivo receives the path.
        std::ofstream(temporal, std::ios::binary) << contenido;
        auto it =
            crearArchivo(quien, ambito, dentro, nombre, temporal, static_cast<int64_t>(contenido.size()));
        // Set afterwards, because crearArchivo takes no area. Without the argument the item is
        // left as it was created.
        if (area) bd_->cambiar("UPDATE items SET area_id = ?1 WHERE id = ?2", {*area, it.id});
        return it.id;
    };
    auto compartir = [&](const std::string& item, const Persona& con) {
        // One row per item and person. The item can be a folder, as with informes below.
        bd_->cambiar("INSERT INTO compartidos(item_id, persona_id) VALUES(?1, ?2)", {item, con.id});
    };

    // Folders are created before their files, which need the folder's id. An empty ambito means
    // the person's own space, and nullopt places an item at the top level.
    auto proyectos = carpeta(ana, "", std::nullopt, "Proyectos");
    archivo(
        ana, "", proyectos, "Plan de obra.txt",
        "Plan de obra del edificio Norte\n\nSemana 1: excavación y cimientos.\nSemana 2: estructura del "
        "primer "
        "piso.\nSemana 3: instalaciones eléctricas y sanitarias.\nResponsable de seguridad: Bruno Paz.\n");
    // The six numbers are two RGB colours: the top left corner and the bottom right one.
    archivo(ana, "", proyectos, "fachada.png", pngDemo(31, 91, 216, 120, 200, 255));
    auto fotos = carpeta(ana, "", std::nullopt, "Fotos");
    archivo(ana, "", fotos, "equipo.png", pngDemo(255, 140, 0, 255, 230, 120));
    archivo(ana, "", std::nullopt, "Notas de la reunión.txt",
            "Reunión del lunes\n\n- Revisar el presupuesto del segundo trimestre.\n- Confirmar la fecha de "
            "entrega "
            "de la obra Norte.\n- Pedir cotizaciones de andamios.\n");
    // The id is kept because this file is shared on its own, whereas further down a whole folder
    // is shared in the opposite direction.
    auto presupuesto = archivo(ana, "", std::nullopt, "Presupuesto 2025.csv",
                               "concepto,monto\nmateriales,120000\nmano de obra,95000\nandamios,18000\n");
    compartir(presupuesto, bruno);

    auto informes = carpeta(bruno, "", std::nullopt, "Informes del equipo");
    archivo(bruno, "", informes, "Informe semanal.txt",
            "Informe semanal\n\nAvance de la obra Norte: 35 %.\nIncidentes: ninguno.\nPendiente: entrega de "
            "cemento el jueves.\n");
    archivo(bruno, "", informes, "grafico.png", pngDemo(20, 160, 90, 200, 255, 210));
    compartir(informes, ana);
    archivo(bruno, "", std::nullopt, "Lista de pendientes.txt",
            "Pendientes\n\n- Llamar al proveedor de cemento.\n- Revisar los arneses de seguridad.\n");

    // This person has no company and takes part in no share, so the demo also has an account that
    // sees just its own files.
    auto personal = carpeta(carla, "", std::nullopt, "Personal");
    archivo(carla, "", personal, "Recetas.txt",
            "Pan casero\n\nHarina, agua, sal y levadura. Hornear 40 minutos.\n");
    archivo(carla, "", std::nullopt, "paisaje.png", pngDemo(90, 60, 200, 250, 180, 120));

    // In the NAS both members of the company put files in the same folder, which belongs to the
    // first of them.
    auto manuales = carpeta(ana, "nas", std::nullopt, "Manuales");
    archivo(
        ana, "nas", manuales, "Manual de seguridad.txt",
        "Manual de seguridad en obra\n\nEl casco y el arnés son obligatorios por encima de dos metros de "
        "altura.\nCada cuadrilla revisa los arneses al comenzar la jornada.\nLos accidentes se informan el "
        "mismo día a Recursos humanos.\n",
        rrhh);
    archivo(
        ana, "nas", manuales, "Política de vacaciones.txt",
        "Política de vacaciones\n\nCada persona tiene 15 días hábiles de vacaciones al año.\nLas vacaciones "
        "se solicitan con 30 días de anticipación a Recursos humanos.\nLos días no usados se acumulan hasta "
        "el año siguiente.\n",
        rrhh);
    // Carries no area, unlike the other files in this folder, so the NAS shows items with and
    // without one.
    archivo(bruno, "nas", manuales, "logo.png", pngDemo(10, 40, 120, 60, 130, 250));
    auto contratos = carpeta(bruno, "nas", std::nullopt, "Contratos");
    // The one file in the area whose leer is 0, the counterpart of the two manuals above.
    archivo(
        bruno, "nas", contratos, "Contrato modelo.txt",
        "Contrato modelo de obra\n\nCláusula de confidencialidad: el contratista no divulgará los planos.\n",
        legal);
}

} // namespace servicio
