// Loopback TCP through the transport against a plain POSIX socket loop in the same run: a bulk
// transfer (1 GiB, read and written in 64 KiB pieces) and small request/reply round trips
// (100,000 of 64 bytes). Each side talks to a peer thread of its own kind: the transport's to
// an accepted transport, the plain loop's to a plain socket.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSmoke.h"
#include "NxVioTcp.h"

namespace {

// Times two transfer patterns over loopback, on raw sockets and on TNxVioTcp, with matching loops
// so that the two can be compared. For each run a pair object sets up a connected client and
// server end on one thread; a second thread then works the server end while the benchmark's own
// thread drives the client. The second thread is joined inside the timed part, so a run ends when
// the peer is done, and before the pair closes its ends.
const Int64 kBulkBytes = bench_smoke::BenchSize<Int64>(Int64(1) << 30, Int64(8) << 20);
const int kRoundTrips = bench_smoke::BenchSize(100000, 2000);
// Both bulk sizes are whole multiples of this: 1 GiB is 16,384 pieces and 8 MiB is 128. The
// senders count down in full pieces, so a size that is not a multiple would send more than
// kBulkBytes.
constexpr int kPiece = 65536;
constexpr int kMessage = 64;

// ---- The plain loop ----

struct PlainPair {
  int client = -1, server = -1;
  // receiveTimeout: the receive timeout the transport keeps on its sockets (30 s by default),
  // which costs some kernels time on every receive.
  explicit PlainPair(int receiveTimeout = 0) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener, 1);
    // The port was left at 0 for bind to choose; this reads the chosen one back into address,
    // which connect then uses.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    client = socket(AF_INET, SOCK_STREAM, 0);
    // Can complete before accept is called, on the same thread, because the listening socket's
    // backlog takes the connection.
    connect(client, reinterpret_cast<sockaddr*>(&address), length);
    server = accept(listener, nullptr, nullptr);
    close(listener);
    if (receiveTimeout > 0) {
      const timeval tv{receiveTimeout, 0};
      for (const int fd : {client, server}) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
  }
  ~PlainPair() {
    close(client);
    close(server);
  }
};

bool SendAll(int fd, const Byte* data, int count) {
  for (int done = 0; done < count;) {
    // send may take fewer bytes than asked, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error return instead of a SIGPIPE, which by default ends the process.
    const ssize_t n = send(fd, data + done, static_cast<std::size_t>(count - done), MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<int>(n);
  }
  return true;
}

bool ReceiveAll(int fd, Byte* data, int count) {
  for (int done = 0; done < count;) {
    const ssize_t n = recv(fd, data + done, static_cast<std::size_t>(count - done), 0);
    if (n <= 0) return false;
    done += static_cast<int>(n);
  }
  return true;
}

void BM_PlainBulk(benchmark::State& state) {
  std::vector<Byte> out(kPiece, 0x5A), in(kPiece);
  for (auto _ : state) {
    PlainPair pair(static_cast<int>(state.range(0)));
    std::thread reader([&] {
      for (Int64 left = kBulkBytes; left > 0;) {
        // Pieces do not survive as units in a TCP stream, so bytes are counted, whatever size a
        // recv returns.
        const ssize_t n = recv(pair.server, in.data(), kPiece, 0);
        if (n <= 0) break;
        left -= n;
      }
    });
    for (Int64 left = kBulkBytes; left > 0; left -= kPiece) SendAll(pair.client, out.data(), kPiece);
    reader.join();
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}
// 0: the plain loop as it stands; 30: with the transport's receive timeout on its sockets.
BENCHMARK(BM_PlainBulk)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_PlainRoundTrips(benchmark::State& state) {
  for (auto _ : state) {
    PlainPair pair;
    std::thread echo([&] {
      Byte message[kMessage];
      for (int i = 0; i < kRoundTrips; ++i) {
        if (!ReceiveAll(pair.server, message, kMessage) || !SendAll(pair.server, message, kMessage)) break;
      }
    });
    Byte request[kMessage] = {1}, reply[kMessage];
    // Strict turns: the next request waits for the reply to the last one, so this measures latency
    // and not throughput.
    for (int i = 0; i < kRoundTrips; ++i) {
      SendAll(pair.client, request, kMessage);
      ReceiveAll(pair.client, reply, kMessage);
    }
    echo.join();
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
// Real time, as by default the library goes by the CPU time of the benchmark's own thread and
// would leave out the waiting on the echo thread.
BENCHMARK(BM_PlainRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// ---- The transport ----

struct VioPair {
  // Declared first, so it is destroyed after client and server. Port 0 leaves the choice to the
  // system, and GetLocalPort gives the result to the client.
  TNxVioTcp listener{u"127.0.0.1", 0, ivIPv4};
  std::unique_ptr<TNxVioTcp> client, server;
  VioPair() {
    listener.Bind();
    listener.Listen(1);
    client = std::make_unique<TNxVioTcp>(u"127.0.0.1", listener.GetLocalPort(), ivIPv4);
    client->Connect();
    NativeInt sd;
    TSockAddrPtr from;
    listener.Accept(sd, from);
    // Wraps the accepted descriptor in a transport, which the pair owns from here.
    server.reset(listener.CreateNew(sd, std::move(from)));
  }
};

void BM_VioBulk(benchmark::State& state) {
  std::vector<Byte> out(kPiece, 0x5A), in(kPiece);
  for (auto _ : state) {
    VioPair pair;
    std::thread reader([&] {
      for (Int64 left = kBulkBytes; left > 0;) {
        const Integer n = pair.server->Read(in.data(), 0, static_cast<Integer>(std::min<Int64>(kPiece, left)));
        if (n <= 0) break;
        left -= n;
      }
    });
    for (Int64 left = kBulkBytes; left > 0; left -= kPiece) pair.client->Write(out.data(), 0, kPiece);
    reader.join();
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}
BENCHMARK(BM_VioBulk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_VioRoundTrips(benchmark::State& state) {
  for (auto _ : state) {
    VioPair pair;
    std::thread echo([&] {
      Byte message[kMessage];
      for (int i = 0; i < kRoundTrips; ++i) {
        if (pair.server->Read(message, 0, kMessage) != kMessage) break;
        if (pair.server->Write(message, 0, kMessage) != kMessage) break;
      }
    });
    Byte request[kMessage] = {1}, reply[kMessage];
    for (int i = 0; i < kRoundTrips; ++i) {
      pair.client->Write(request, 0, kMessage);
      pair.client->Read(reply, 0, kMessage);
    }
    echo.join();
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_VioRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
