// Micro-benchmarks of the driver's own work: building each request form, checking and decoding
// each reply form, the address element table, the media signature scan over a large file, and,
// for scale, the single platform calls a transaction makes. Each case runs the real driver code
// on the bytes a controller session would carry.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/address_element_table.h"
#include "bytes/byte_order.h"
#include "transport/data_buff.h"
#include "core/media_library.h"
#include "quintrel/quintrel.h"
#include "link/slc_reply.h"
#include "link/slc_request.h"
#include "platform/socket.h"
#include "transaction_kind.h"

namespace quintrel::bench {
namespace {

const TransactionKind& KindAt(const benchmark::State& state) {
  return AllTransactionKinds()[static_cast<std::size_t>(state.range(0))];
}

void RequestForms(benchmark::internal::Benchmark* benchmark) {
  const auto kinds = AllTransactionKinds();
  for (std::size_t i = 0; i < kinds.size(); ++i) benchmark->Arg(static_cast<long>(i));
}

void BM_BuildRequest(benchmark::State& state) {
  const TransactionKind& kind = KindAt(state);
  state.SetLabel(kind.name);
  DataBuff request;
  for (auto _ : state) {
    if (kind.isWrite) {
      benchmark::DoNotOptimize(BuildWriteRequest(request, kind.fileNumber, kind.fileType,
                                                 kind.element, kind.subElement, kind.value));
    } else {
      BuildReadRequest(request, kind.fileNumber, kind.fileType, kind.element);
    }
    benchmark::DoNotOptimize(request.Data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildRequest)->Apply(RequestForms);

// A good answer as the controller sends it: requestor ID, CMD 0x4F, STS 0, TNS, then the data.
void FillReply(DataBuff& reply, const std::vector<std::uint8_t>& data) {
  reply.Resize(static_cast<std::int32_t>(slc_reply::kDataOffset + data.size()));
  std::memset(reply.Data(), 0, static_cast<std::size_t>(reply.Size()));
  PutU8(reply.Data(), slc_request::kRequestorIdLength);
  PutU8(reply.Data() + slc_request::kCmdOffset, 0x4F);
  PutU16(reply.Data() + slc_request::kTnsOffset, slc_request::kTns);
  if (!data.empty()) {
    std::memcpy(reply.Data() + slc_reply::kDataOffset, data.data(), data.size());
  }
}

void BM_DecodeReadReply(benchmark::State& state) {
  const TransactionKind& kind = KindAt(state);
  state.SetLabel(kind.name);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(ElementByteSize(kind.fileType)), 0x5A);
  DataBuff reply;
  FillReply(reply, data);
  RSDATA records[3] = {};
  for (auto _ : state) {
    int count = 0;
    const bool good = DecodeReadReply(reply, kind.fileType, records, count);
    if (!good) {
      state.SkipWithError("a good reply was refused");
      break;
    }
    benchmark::DoNotOptimize(records);
    benchmark::DoNotOptimize(count);
  }
}
// Only the read kinds: 0, 1, 2.
BENCHMARK(BM_DecodeReadReply)->Arg(0)->Arg(1)->Arg(2);

void BM_CheckWriteReply(benchmark::State& state) {
  DataBuff reply;
  FillReply(reply, {});
  for (auto _ : state) {
    const bool good = IsGoodWriteReply(reply);
    if (!good) {
      state.SkipWithError("a good reply was refused");
      break;
    }
    benchmark::DoNotOptimize(good);
  }
}
BENCHMARK(BM_CheckWriteReply);

void BM_WrittenWord(benchmark::State& state) {
  const float values[] = {0.0f, 2.5f, -1.0f, 65535.5f, 70000.0f, 1e30f};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(WrittenWord(values[i]));
    i = (i + 1) % std::size(values);
  }
}
BENCHMARK(BM_WrittenWord);

// Every pair of the table plus a ring of pairs outside it, as zCompare_yyy and Set_yyy ask.
void BM_ElementPosition(benchmark::State& state) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;
  for (int subElement = 0; subElement <= kSubElementCount; ++subElement) {
    for (int fileType = 0; fileType <= kFileTypeCount; ++fileType) {
      pairs.emplace_back(static_cast<std::uint8_t>(fileType),
                         static_cast<std::uint8_t>(subElement));
    }
  }
  pairs.emplace_back(0xFF, 0xFF);
  for (auto _ : state) {
    unsigned sum = 0;
    for (const auto& [fileType, subElement] : pairs) {
      benchmark::DoNotOptimize(fileType);
      sum += ElementPosition(fileType, subElement);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.size()));
}
BENCHMARK(BM_ElementPosition);

// The scan's worst case: bytes that keep matching the signature almost to its end, so the
// scanner keeps falling back; the signature itself comes last.
std::vector<std::uint8_t> NearMissImage(std::size_t size) {
  const std::string nearMiss(kMediaSignature.substr(0, kMediaSignature.size() - 1));
  std::vector<std::uint8_t> image;
  image.reserve(size);
  while (image.size() + nearMiss.size() + kMediaSignature.size() < size) {
    image.insert(image.end(), nearMiss.begin(), nearMiss.end());
  }
  while (image.size() + kMediaSignature.size() < size) image.push_back('x');
  image.insert(image.end(), kMediaSignature.begin(), kMediaSignature.end());
  return image;
}

// Ordinary library bytes: mostly zeros and code-like noise, signature at the very end.
std::vector<std::uint8_t> PlainImage(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  const std::size_t noise = size - kMediaSignature.size();
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < noise; ++i) {
    state = state * 1103515245u + 12345u;
    image[i] = (state >> 24) & 0x7F;
  }
  for (std::size_t i = 0; i < kMediaSignature.size(); ++i) {
    image[noise + i] = static_cast<std::uint8_t>(kMediaSignature[i]);
  }
  return image;
}

constexpr std::size_t kScanBytes = 16u << 20;

void BM_SignatureScanInMemory(benchmark::State& state) {
  const std::vector<std::uint8_t> image =
      state.range(0) == 0 ? PlainImage(kScanBytes) : NearMissImage(kScanBytes);
  state.SetLabel(state.range(0) == 0 ? "plain" : "near-misses");
  for (auto _ : state) {
    MediaSignatureScanner scanner;
    const bool found = scanner.Feed(image.data(), image.size());
    if (!found) {
      state.SkipWithError("the signature was missed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_SignatureScanInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The scan as start-up runs it: from a file, in the driver's block size.
void BM_SignatureScanFile(benchmark::State& state) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    state.SkipWithError("no temporary file");
    return;
  }
  const std::vector<std::uint8_t> image = PlainImage(kScanBytes);
  if (std::fwrite(image.data(), 1, image.size(), file) != image.size()) {
    std::fclose(file);
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  for (auto _ : state) {
    std::rewind(file);
    const bool found = StreamHasMediaSignature(file);
    if (!found) {
      state.SkipWithError("the signature was missed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
  std::fclose(file);
}
BENCHMARK(BM_SignatureScanFile)->Unit(benchmark::kMillisecond);

// A connected loopback TCP pair on a benchmark address, for timing single platform calls.
class LoopbackPair {
 public:
  LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    // Port 0: the system picks a free port, so concurrent runs never collide.
    for (std::uint32_t host = kFirstPairAddress; host <= kLastPairAddress && !ok_; ++host) {
      address.sin_addr.s_addr = htonl(host);
      address.sin_port = 0;
      ok_ = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ok_ = ok_ && ::listen(listener, 1) == 0 &&
          ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    client_ = platform::CreateTcpSocket();
    ok_ = ok_ && client_ != platform::kNoSocket &&
          platform::ConnectSocket(client_, ntohl(address.sin_addr.s_addr),
                                  ntohs(address.sin_port), 1000);
    server_ = ok_ ? ::accept(listener, nullptr, nullptr) : -1;
    ok_ = ok_ && server_ >= 0;
    ::close(listener);
  }
  ~LoopbackPair() {
    if (client_ != platform::kNoSocket) platform::CloseSocket(client_);
    if (server_ >= 0) ::close(server_);
  }
  bool ok() const { return ok_; }
  platform::SocketHandle client() const { return client_; }
  bool ServerSends(std::uint8_t byte) { return ::send(server_, &byte, 1, 0) == 1; }

 private:
  static constexpr std::uint32_t kFirstPairAddress = 0x7F001FF0;  // 127.0.31.240
  static constexpr std::uint32_t kLastPairAddress = 0x7F001FFE;   // 127.0.31.254
  bool ok_ = false;
  platform::SocketHandle client_ = platform::kNoSocket;
  int server_ = -1;
};

// What one of the driver's system calls costs when it does not sleep: the readiness poll before
// every send, and the bounded wait when the reply is already there. Set beside the
// transaction's instruction counts, these show where its time goes.
void BM_PlatformCall(benchmark::State& state) {
  LoopbackPair pair;
  if (!pair.ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  const char* labels[] = {"readiness poll", "bounded wait, byte there"};
  state.SetLabel(labels[state.range(0)]);
  if (state.range(0) == 1 && !pair.ServerSends(0x5A)) {
    state.SkipWithError("cannot send the pending byte");
    return;
  }
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(platform::PollNow(pair.client()));
    } else {
      benchmark::DoNotOptimize(platform::WaitReadable(pair.client(), 1000));
    }
  }
}
BENCHMARK(BM_PlatformCall)->Arg(0)->Arg(1);

}  // namespace
}  // namespace quintrel::bench

BENCHMARK_MAIN();
