#pragma once
// Paths that are not regular files, made in a throwaway folder by any user (a named pipe, a bound
// socket, a link loop), and a guard for code that might wait on a pipe for ever.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace prueba {

inline bool hacerTuberia(const QString& ruta) {
    return ::mkfifo(QFile::encodeName(ruta).constData(), 0600) == 0;
}

inline bool hacerEnlace(const QString& destino, const QString& ruta) {
    return ::symlink(QFile::encodeName(destino).constData(), QFile::encodeName(ruta).constData()) == 0;
}

// Two links that point at each other.
inline bool hacerBucle(const QString& a, const QString& b) {
    return hacerEnlace(b, a) && hacerEnlace(a, b);
}

// A socket bound at `ruta`, open while this lives.
struct Enchufe {
    int fd = -1;
    explicit Enchufe(const QString& ruta) {
        const QByteArray nativa = QFile::encodeName(ruta);
        sockaddr_un dir{};
        dir.sun_family = AF_UNIX;
        if (size_t(nativa.size()) >= sizeof dir.sun_path) return;
        std::memcpy(dir.sun_path, nativa.constData(), size_t(nativa.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&dir), sizeof dir) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Enchufe() {
        if (fd >= 0) ::close(fd);
    }
    Enchufe(const Enchufe&) = delete;
    Enchufe& operator=(const Enchufe&) = delete;
    bool hecho() const { return fd >= 0; }
};

// Once `margen` has passed, opens the other end of each pipe whenever someone waits on it, and counts
// it: code that blocks on a pipe then fails its test (`rescatadas() > 0`) instead of hanging it. A
// writer that was let through and writes on after the pipe is closed gets EPIPE, not a signal.
class Rescate {
public:
    explicit Rescate(QList<QByteArray> tuberias, std::chrono::milliseconds margen = std::chrono::seconds(10))
        : _hilo([this, tuberias = std::move(tuberias), margen] {
              std::unique_lock cerrojo(_cerrojo);
              if (_turno.wait_for(cerrojo, margen, [&] { return _fin; })) return;
              ::signal(SIGPIPE, SIG_IGN);
              while (!_turno.wait_for(cerrojo, std::chrono::milliseconds(50), [&] { return _fin; }))
                  for (const QByteArray& t : tuberias)
                      _rescatar(t);
          }) {}
    ~Rescate() {
        {
            std::lock_guard cerrojo(_cerrojo);
            _fin = true;
        }
        _turno.notify_all();
        _hilo.join();
    }
    Rescate(const Rescate&) = delete;
    Rescate& operator=(const Rescate&) = delete;
    int rescatadas() const { return _rescatadas; }

private:
    void _rescatar(const QByteArray& tuberia) {
        struct stat st {};
        if (::lstat(tuberia.constData(), &st) != 0 || !S_ISFIFO(st.st_mode)) return; // replaced meanwhile
        // Succeeds only while someone has the pipe open for reading.
        int fd = ::open(tuberia.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ++_rescatadas;
            ::close(fd);
            return;
        }
        // Always succeeds; a writer that was waiting is let through and its bytes show.
        fd = ::open(tuberia.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        pollfd espera{fd, POLLIN, 0};
        char bufer[4096];
        if (::poll(&espera, 1, 100) > 0 && ::read(fd, bufer, sizeof bufer) > 0) {
            ++_rescatadas;
            while (::read(fd, bufer, sizeof bufer) > 0) {
            }
        }
        ::close(fd);
    }

    std::mutex _cerrojo;
    std::condition_variable _turno;
    bool _fin = false;
    std::atomic<int> _rescatadas{0};
    std::thread _hilo; // last: starts once the rest is ready
};

} // namespace prueba
