// Lines a station sends, as the server's reader takes them: framing, the
// cipher and its key changes, then the command dispatcher with the session
// engine behind it, on a real database made from the schema script.
#include "common/qkxh2.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "setup/schema/schema.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QTemporaryDir* folder = nullptr;

void MakeDatabase() {
    folder = new QTemporaryDir();
    const QString path = folder->filePath(QStringLiteral("lumorasrv.cdb"));
    const QByteArray password = QByteArrayLiteral("fuzz");
    {
        db::Database maker;
        maker.SetFile(path);
        maker.SetPassword(password);
        maker.CreateEmpty();
        maker.ExecuteScript(DatabaseSchema());
        maker.Close();
    }
    data = new Tdata(path, folder->filePath(QStringLiteral("lumorabak.cdb")), password);
    data->Connect();
    ResetServerConfig();
    ServerConfig.PrintedPages = true;
    ServerConfig.PricePerPageM = 1000000000LL * MoneyOne;
    ServerConfig.PricePerPageC = 1000000000LL * MoneyOne;
    InstallStationCommands();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    MakeDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    {
        tthreadext connection(pair[0], QByteArray(DefaultCipherKey));
        QByteArray buffer(reinterpret_cast<const char*>(bytes), qsizetype(size));
        QByteArray line;
        for (;;) {
            const tlinestatus status = TakeLine(buffer, line);
            if (status != tlinestatus::Line)
                break;
            if (!TakeCommand(connection, line))
                continue;
            try {
                DispatchCommand(connection);
            } catch (...) {
                // The reader drops a command that fails; so does this.
            }
            char sink[65536];
            while (::recv(pair[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        for (tcomputer* computer : ComputerList)
            if (computer->PeerThread == &connection)
                computer->PeerThread = nullptr;
    }
    ::close(pair[1]);
    ComputerList.Clear();
    return 0;
}
