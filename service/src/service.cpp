/*
 * Runs a local HTTP or HTTPS service that records every request, answers a fixed set of speech,
 * credit and account endpoints from in-memory state, and lets the caller inject per-endpoint
 * faults. Each request passes through the pre-routing step (admission and multipart renaming),
 * then record() (logging, hashing, multipart parsing) and takeFault(). After an optional delay it
 * gets either a forced answer or the endpoint's own Answer, which send() writes, possibly spoiled
 * by a body fault. Credits, charges, faults, files, settings and the request log share one mutex,
 * and a condition variable wakes waiters on new log entries, finished charges and stop. start()
 * must succeed before any request is served; the destructor runs stop().
 */
#include "qm/service/service.h"

#include "qm/service/audio.h"
#include "qm/platform/sha256.h"

#include "account_desk.h"
#include "deadline_server.h"
#include "json_body.h"
#include "multipart_reader.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>

namespace qm::service {

namespace {

using nlohmann::json;

// The pre-routing step renames a multipart Content-Type so that cpp-httplib hands the handler
// the raw body; the original travels in this header.
constexpr const char* kSavedContentType = "X-Qmservice-Multipart-Content-Type";

// Lengths are compared first, then each byte is lowered through unsigned char, because passing a
// negative char to std::tolower is undefined; this makes header lookups case-insensitive.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// What an endpoint hands to send(): by default a 200 JSON answer with no extra headers.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer jsonAnswer(int status, const json& body) {
  Answer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

Answer errorAnswer(int status, const std::string& code, const std::string& message) {
  return jsonAnswer(status, {{"error", code}, {"message", message}});
}

// Used whenever readJsonBody reports tooLarge, so all JSON endpoints refuse oversized bodies with
// the same 413.
Answer tooManyValues() { return errorAnswer(413, "PAYLOAD_TOO_LARGE", kTooManyValues); }

// Bytes that no endpoint answers with: not JSON, not a takes container, long enough to pass
// size checks.
const std::string kMalformedBody = "<<qmservice malformed answer>> {\"error\": [" + std::string(40, 'x');

// A charge starts InFlight, becomes Delivered or Failed when the sending of its body ends, and
// becomes Refunded through refund(); only InFlight and Failed charges can be refunded.
enum class ChargeState { InFlight, Delivered, Failed, Refunded };

// One entry per accepted generation, tied to its render id and to the bearer token that paid,
// which refund() matches on.
struct Charge {
  std::string renderId;
  std::string token;
  int credits = 0;
  ChargeState state = ChargeState::InFlight;
};

// The prefix check is case-sensitive and must sit at position 0: "Bearer abc" gives "abc", "bearer
// abc" gives an empty string, which callers treat as no token.
std::string bearerToken(const RecordedRequest& r) {
  const std::string auth = r.header("Authorization");
  if (auth.rfind("Bearer ", 0) != 0) return {};
  return auth.substr(7);
}

// An absent part and an empty part both give an empty string, so callers cannot tell them apart.
std::string partText(const RecordedRequest& r, const std::string& name) {
  const RecordedPart* p = r.part(name);
  return p ? p->content : std::string();
}

// Every value must be finite (NaN and infinities fail). The header limit and byte rate must be
// strictly positive, the grace may be zero, and idle time must lie between 1 ms and one day;
// start() refuses to run otherwise.
bool validDeadlines(const RequestDeadlines& d) {
  return std::isfinite(d.headerSeconds) && d.headerSeconds > 0 && std::isfinite(d.bodyGraceSeconds) &&
         d.bodyGraceSeconds >= 0 && std::isfinite(d.bodyBytesPerSecond) && d.bodyBytesPerSecond > 0 &&
         std::isfinite(d.idleSeconds) && d.idleSeconds >= 0.001 && d.idleSeconds <= 86400;
}

// Needs at least one thread and a positive, finite idle time for spare threads.
bool validConnections(const ConnectionLimits& c) {
  return c.threads > 0 && std::isfinite(c.idleThreadSeconds) && c.idleThreadSeconds > 0;
}

// Refuses the TLS handshake of a connection that got no thread (see ConnectionThreads): its
// socket is shut before the first byte is read, so cpp-httplib closes it at once.
void refuseHandshake(const SSL* ssl, int where, int) {
  // The info callback fires for many TLS events; only the start of a handshake is acted on.
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && ConnectionThreads::refusing()) ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
}

// Waits until the server's accept loop runs, so that a stop() right after start() reaches it.
void waitUntilRunning(const httplib::Server& server) {
  // Polls once a millisecond, at most 5000 times (about five seconds), then returns either way;
  // start() reports success regardless.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

bool RecordedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

// Returns the first matching header. A header sent with an empty value and a missing header both
// give an empty string.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& h : headers)
    if (equalsIgnoringCase(h.first, name)) return h.second;
  return {};
}

// Names match exactly, with case significant. The pointer points into `parts` and stays valid only
// while the request lives and its parts are not resized.
const RecordedPart* RecordedRequest::part(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

// Maps per-item paths to one shared key so faults and log queries can address them as one
// endpoint. 22 is the 14-character prefix plus the 8-character "/dismiss", so at least one id
// character is required: "/api/messages/m1/dismiss" gives kDismiss, "/files/a.wav" gives kFiles,
// and any other path is its own key.
std::string endpointKeyForPath(const std::string& path) {
  if (path.rfind("/api/messages/", 0) == 0 && path.size() > 22 &&
      path.compare(path.size() - 8, 8, "/dismiss") == 0)
    return kDismiss;
  if (path.rfind("/files/", 0) == 0) return kFiles;
  return path;
}

// All mutable state lives here behind `mutex`, except the account desk, which locks for itself.
struct Service::Impl {
  Options options;
  std::unique_ptr<httplib::Server> server;
  std::thread serverThread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Atomic so that content providers and wait predicates can read it without the mutex; stop()
  // still sets it under the mutex so a waiter cannot miss the wake-up.
  std::atomic<bool> stopping{false};

  std::map<std::string, Fault> faults;
  // The balance that generations take from and refunds give back; it is reported to clients as no
  // lower than zero.
  int credits = 100;
  // Reported in each takes container as the allowance; setCredits resets it together with the
  // balance.
  int allowance = 100;
  std::string transcriptText;
  std::optional<std::string> transcribeAnswer;
  // Zero means takes keep the uploaded audio's sample rate.
  uint32_t containerRate = 0;
  TrailerMode trailerMode = TrailerMode::Wrapped;
  std::map<std::string, std::pair<std::string, std::string>> files;  // name -> content, type
  std::deque<RecordedRequest> log;  // the newest kRequestLogEntries requests
  std::vector<Charge> charges;
  // Numbers render ids from 1 and only grows.
  int renderCounter = 0;
  // The number of generate() calls that have not yet charged or declined to; refund() waits for
  // this to reach zero.
  int generationsBeingCharged = 0;
  int logCounter = 0;
  // Running total of credits given back by refund(), read by refundedCredits().
  int refunded = 0;
  AccountDesk account;  // its own lock

  // Waits up to `seconds`; returns early when the server stops.
  void pause(double seconds) {
    // Waiting on the condition variable instead of sleeping lets stop() cut a fault's delay short;
    // zero and negative delays return at once.
    if (seconds <= 0) return;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping.load(); });
  }

  // The exact path is tried before its shared key, so a fault set for one dismiss path wins over
  // one set for kDismiss. A positive count is spent one use at a time and the fault is removed
  // when it reaches zero; a count of zero or less keeps the fault until it is cleared. The copy
  // returned is taken before the decrement.
  std::optional<Fault> takeFault(const std::string& path) {
    std::lock_guard lock(mutex);
    for (const std::string& key : {path, endpointKeyForPath(path)}) {
      auto it = faults.find(key);
      if (it == faults.end()) continue;
      Fault f = it->second;
      if (it->second.count > 0 && --it->second.count == 0) faults.erase(it);
      return f;
    }
    return std::nullopt;
  }

  // The request for its handler (part contents whole, the raw body only when it is not multipart),
  // and into the log with every content cut to kLoggedContentLimit (parts: kLoggedPartsLimit together).
  RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    // Non-empty only when the pre-routing step renamed a multipart type. The client's Content-Type
    // is then put back under its own name, and the saved header is left out, so both the handler
    // and the log see the request as it was sent.
    const std::string saved = req.get_header_value(kSavedContentType);
    for (const auto& [name, value] : req.headers) {
      if (equalsIgnoringCase(name, kSavedContentType)) continue;
      if (!saved.empty() && equalsIgnoringCase(name, "Content-Type"))
        r.headers.emplace_back(name, saved);
      else
        r.headers.emplace_back(name, value);
    }
    // The request is the server's own (non-const, as in the pre-routing step): its raw body is
    // taken over here rather than kept until the answer has been sent.
    std::string raw;
    raw.swap(const_cast<httplib::Request&>(req).body);
    r.bodySize = raw.size();
    // The hash covers the whole body, before any part or log copy is cut.
    r.bodySha256 = qm::platform::sha256Hex(raw);
    if (!saved.empty()) {
      // Only a full read sets multipartParsed; other outcomes besides TooManyParts leave both
      // flags false.
      const Multipart read = readMultipart(raw, saved, r.parts);
      r.multipartParsed = read == Multipart::Read;
      r.tooManyParts = read == Multipart::TooManyParts;
    }
    // Size and hash come from the whole content, so the log keeps them after its copy is cut.
    for (auto& p : r.parts) {
      p.contentSize = p.content.size();
      p.contentSha256 = qm::platform::sha256Hex(p.content);
    }
    if (!options.quiet)
      std::fprintf(stderr, "qmservice: %s %s (%zu bytes)\n", r.method.c_str(), r.target.c_str(), r.bodySize);
    RecordedRequest logged;
    logged.method = r.method;
    logged.path = r.path;
    logged.target = r.target;
    logged.headers = r.headers;
    logged.body = raw.substr(0, kLoggedContentLimit);
    logged.bodySize = r.bodySize;
    logged.bodySha256 = r.bodySha256;
    logged.multipartParsed = r.multipartParsed;
    logged.tooManyParts = r.tooManyParts;
    // One budget is shared by all logged parts. If the per-content limit were 64 and the shared
    // budget 100, parts of 70, 50 and 10 bytes would keep 64, 36 and 0 bytes.
    size_t partsLeft = kLoggedPartsLimit;
    for (const auto& p : r.parts) {
      const size_t kept = std::min({p.content.size(), kLoggedContentLimit, partsLeft});
      partsLeft -= kept;
      logged.parts.push_back({p.name, p.filename, p.contentType, p.content.substr(0, kept), p.contentSize,
                              p.contentSha256});
    }
    // Multipart handlers work only from the parts, so the raw body is handed on only for other
    // requests.
    if (saved.empty()) r.body = std::move(raw);
    {
      std::lock_guard lock(mutex);
      // The log is capped, and the oldest entries go first.
      log.push_back(std::move(logged));
      while (log.size() > kRequestLogEntries) log.pop_front();
    }
    // Wakes waitForRequests so it can recount.
    changed.notify_all();
    return r;
  }

  // The optional `delivered` callback reports whether the whole body went out. For a clean answer
  // it comes from the library's completion callback. Malformed and Truncated report true at once,
  // because the client gets a complete, if spoilt, response. Aborted and Endless report false at
  // once.
  void send(Answer answer, const std::optional<Fault>& fault, httplib::Response& res,
            std::function<void(bool)> delivered = {}) {
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    const BodyFault mode = fault ? fault->bodyFault : BodyFault::None;
    std::string body = std::move(answer.body);
    auto keep = [&](const std::string& b) {
      // Bytes kept by Truncated and Aborted: the fault's keepBytes capped at the body size,
      // otherwise half. A 1000-byte body keeps 500 bytes with keepBytes 0 and all 1000 with
      // keepBytes 4000.
      return fault && fault->keepBytes > 0 ? std::min(fault->keepBytes, b.size()) : b.size() / 2;
    };
    switch (mode) {
      case BodyFault::None:
        if (delivered) {
          // The body moves into a shared string owned by the provider, which the library may call
          // after send() has returned.
          auto shared = std::make_shared<std::string>(std::move(body));
          res.set_content_provider(
              shared->size(), answer.contentType,
              [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(shared->data() + offset, length);
              },
              [delivered](bool success) { delivered(success); });
        } else {
          res.set_content(body, answer.contentType.c_str());
        }
        return;
      case BodyFault::Malformed:
        // The status and headers stay; only the body is replaced.
        res.set_content(kMalformedBody, answer.contentType.c_str());
        if (delivered) delivered(true);
        return;
      case BodyFault::Truncated:
        res.set_content(body.substr(0, keep(body)), answer.contentType.c_str());
        if (delivered) delivered(true);
        return;
      case BodyFault::Aborted: {
        // The full body size is announced, but only the kept prefix is ever written, so the client
        // sees the connection end early.
        auto shared = std::make_shared<std::string>(body.substr(0, keep(body)));
        res.set_content_provider(body.size(), answer.contentType,
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset < shared->size())
                                     return sink.write(shared->data() + offset, shared->size() - offset);
                                   return false;  // drops the connection short of the announced length
                                 });
        if (delivered) delivered(false);
        return;
      }
      case BodyFault::Endless: {
        // The body is doubled until it reaches 64 KiB and is then sent repeatedly in chunks. An
        // empty body becomes a single zero byte so that the doubling ends. A 1000-byte body
        // becomes 128000 bytes after seven doublings.
        auto chunk = std::make_shared<std::string>(body.empty() ? std::string(1, '\0') : body);
        while (chunk->size() < 65536) chunk->append(*chunk);
        res.set_chunked_content_provider(answer.contentType, [this, chunk](size_t, httplib::DataSink& sink) {
          // Ending the stream on stop lets stop() join the server thread.
          if (stopping.load()) return false;
          return sink.write(chunk->data(), chunk->size());
        });
        if (delivered) delivered(false);
        return;
      }
    }
  }

  // Common frame of every endpoint: log the request, apply the fault, answer.
  void handle(const httplib::Request& req, httplib::Response& res, const std::function<Answer(const RecordedRequest&)>& work) {
    // The request is recorded before the fault is looked at, so faulted requests are logged and
    // counted too. Each request takes its fault once, and the delay comes before either kind of
    // answer.
    const RecordedRequest r = record(req);
    const auto fault = takeFault(r.path);
    if (fault) pause(fault->delaySeconds);
    if (isForced(fault)) {
      sendForced(*fault, res);
      return;
    }
    send(work(r), fault, res);
  }

  // A fault with a redirect or a status answers in the endpoint's place.
  static bool isForced(const std::optional<Fault>& fault) {
    // A redirect or a non-zero status replaces the endpoint's work entirely; other fault fields
    // only delay or spoil the body.
    return fault && (fault->status != 0 || !fault->redirectTo.empty());
  }

  // A redirect wins over status and body. Otherwise the fault's status, body and type go through
  // send() with the same fault, so a forced body can also be spoilt.
  void sendForced(const Fault& fault, httplib::Response& res) {
    if (!fault.redirectTo.empty()) {
      res.set_redirect(fault.redirectTo);
      return;
    }
    Answer forced;
    forced.status = fault.status;
    forced.body = fault.body;
    forced.contentType = fault.contentType;
    send(std::move(forced), fault, res);
  }

  // ---- Endpoints ----

  Answer health(const RecordedRequest&) {
    return jsonAnswer(200, {{"status", "healthy"}, {"generation", true}, {"service", "qmservice"}});
  }

  // Only checks that some token is present when one is required; any non-empty token passes.
  std::optional<Answer> authorise(const RecordedRequest& r, bool required) {
    if (required && bearerToken(r).empty())
      return errorAnswer(401, "UNAUTHORIZED", "Sign in to use this service.");
    return std::nullopt;
  }

  // An upload of more parts than are taken apart is refused as such, not as one missing its audio.
  static std::optional<Answer> refuseTooManyParts(const RecordedRequest& r) {
    if (!r.tooManyParts) return std::nullopt;
    return errorAnswer(400, "TOO_MANY_PARTS", "The upload has more than " + std::to_string(kMostParts) + " parts.");
  }

  // Checks run in order: token, part count, presence of the audio part, then WAV validity. A fixed
  // answer from setTranscribeAnswer is returned verbatim as a 200; an empty fixed string counts as
  // unset. Otherwise a timed transcript of the configured text is fitted to the uploaded audio.
  Answer transcribe(const RecordedRequest& r) {
    if (auto refused = authorise(r, options.requireAuth)) return *refused;
    if (auto refused = refuseTooManyParts(r)) return *refused;
    const RecordedPart* audio = r.part("audio");
    if (audio == nullptr) return errorAnswer(400, "MISSING_AUDIO", "No audio was uploaded.");
    const auto wav = readWav(audio->content);
    if (!wav) return errorAnswer(400, "INVALID_AUDIO", "The audio is not a 16-bit PCM WAV file.");
    std::string fixed;
    std::string text;
    {
      std::lock_guard lock(mutex);
      if (transcribeAnswer) fixed = *transcribeAnswer;
      text = transcriptText;
    }
    if (!fixed.empty()) {
      Answer a;
      a.body = fixed;
      return a;
    }
    json answer = timedTranscriptFor(text, wav->samples, wav->sampleRate);
    answer["timing_available"] = !answer["words"].empty();
    const std::string language = partText(r, "language");
    answer["language"] = language.empty() ? "en" : language;
    // Sample count over sample rate: 48000 samples at 16000 Hz give 3.0 seconds.
    answer["duration"] = static_cast<double>(wav->samples.size()) / wav->sampleRate;
    return jsonAnswer(200, answer);
  }

  // Handles its own response instead of going through handle(), because it charges credits and
  // tracks whether the takes were delivered.
  void generate(const httplib::Request& req, httplib::Response& res) {
    // Counted from the start so that a refund racing this request waits for its charge.
    {
      std::lock_guard lock(mutex);
      ++generationsBeingCharged;
    }
    bool counted = true;
    // Idempotent through `counted`, so the explicit calls and the Guard together decrement the
    // count exactly once.
    auto charged = [&] {
      if (!counted) return;
      counted = false;
      {
        std::lock_guard lock(mutex);
        --generationsBeingCharged;
      }
      changed.notify_all();
    };
    // Runs `charged` on every way out, including exceptions, so refund() is never left waiting on
    // a count that will not drop.
    struct Guard {
      std::function<void()> done;
      ~Guard() { done(); }
    } guard{charged};
    RecordedRequest r = record(req);
    auto fault = takeFault(r.path);
    if (isForced(fault)) {
      charged();  // nothing is charged for a forced answer
      // The count is dropped before the delay, so a refund racing a forced answer does not wait
      // for it.
      pause(fault->delaySeconds);
      sendForced(*fault, res);
      return;
    }
    std::string renderId;
    std::shared_ptr<TakesStream> takes;
    Answer answer = generateAnswer(r, renderId, takes);
    // By this point generateAnswer has either taken the credits or refused.
    charged();
    // The credits are taken before any delay, as a slow generation would have them taken.
    if (fault) pause(fault->delaySeconds);
    // An empty render id means generateAnswer refused, and no charge was recorded.
    if (renderId.empty()) {
      send(std::move(answer), fault, res);
      return;
    }
    // Only a charge still InFlight changes, so a charge refunded while its body was being sent
    // stays Refunded.
    auto delivered = [this, renderId](bool success) {
      std::lock_guard lock(mutex);
      for (auto& c : charges)
        if (c.renderId == renderId && c.state == ChargeState::InFlight)
          c.state = success ? ChargeState::Delivered : ChargeState::Failed;
    };
    if (fault && fault->bodyFault != BodyFault::None) {
      answer.body = takes->all();  // the faults cut or spoil a body held whole
      send(std::move(answer), fault, res, delivered);
      return;
    }
    // The container is made as it is sent, a take at a time.
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    // The full container size is announced up front, and the bytes are read from the stream in
    // pieces of at most 262144 bytes (1 << 18) at the requested offset. The lambda keeps `takes`
    // alive after generate() returns.
    res.set_content_provider(
        takes->size(), answer.contentType,
        [takes](size_t offset, size_t length, httplib::DataSink& sink) {
          std::string piece(std::min<size_t>(length, 1 << 18), '\0');
          takes->read(offset, piece.size(), piece.data());
          return sink.write(piece.data(), piece.size());
        },
        [delivered](bool success) { delivered(success); });
  }

  // A generation: an error answer, or the answer's headers with its takes in `takes` (and the
  // render id set). The uploaded audio is let go once it is read.
  Answer generateAnswer(RecordedRequest& r, std::string& renderId, std::shared_ptr<TakesStream>& takesOut) {
    if (auto refused = authorise(r, options.requireAuth)) return *refused;
    if (auto refused = refuseTooManyParts(r)) return *refused;
    // Voice change is chosen by a voice_audio part or by mode "voice_change"; the performance clip
    // then replaces the usual audio part.
    const bool voiceChange = r.part("voice_audio") != nullptr || partText(r, "mode") == "voice_change";
    const RecordedPart* source = voiceChange ? r.part("performance_audio") : r.part("audio");
    if (source == nullptr)
      return errorAnswer(400, "MISSING_AUDIO", voiceChange ? "Voice Change needs a voice and a performance clip."
                                                           : "No audio was uploaded.");
    auto wav = readWav(source->content);
    if (!wav) return errorAnswer(400, "INVALID_AUDIO", "The audio is not a 16-bit PCM WAV file.");
    if (wav->samples.empty()) return errorAnswer(400, "EMPTY_AUDIO", "Received empty audio.");
    if (voiceChange) {
      const RecordedPart* voice = r.part("voice_audio");
      if (voice == nullptr || !readWav(voice->content))
        return errorAnswer(400, "INVALID_AUDIO", "The voice clip is not a 16-bit PCM WAV file.");
    }
    std::string text = partText(r, "text");
    if (!voiceChange && text.empty()) return errorAnswer(400, "TEXT_REQUIRED", "Text to generate is required.");
    // A missing or non-numeric value makes stoi throw and falls back to 1; leading digits are
    // parsed. After clamping, "9" gives 5, "0" gives 1, "3x" gives 3 and "" gives 1.
    int takes = 1;
    try {
      takes = std::stoi(partText(r, "takes"));
    } catch (...) {
      takes = 1;
    }
    takes = std::clamp(takes, 1, 5);
    const bool breath = partText(r, "breath") == "true";
    // Contents larger than the log limit are emptied to free memory. The audio has already been
    // read into `wav`, so `source` is not needed any more.
    for (auto& p : r.parts)
      if (p.content.size() > kLoggedContentLimit) std::string().swap(p.content);

    int remaining = 0;
    int allowanceNow = 0;
    uint32_t rate = 0;
    TrailerMode mode;
    {
      std::lock_guard lock(mutex);
      // Nothing is charged on refusal. With a balance of 2 and 3 takes, the 402 says the
      // generation needs 3 and the balance is 2.
      if (credits < takes) {
        json body = {{"error", "INSUFFICIENT_CREDITS"},
                     {"message", "Not enough credits: this generation needs " + std::to_string(takes) +
                                     " and the balance is " + std::to_string(std::max(credits, 0)) + "."},
                     {"credit_balance", std::max(credits, 0)}};
        return jsonAnswer(402, body);
      }
      credits -= takes;
      remaining = credits;
      allowanceNow = allowance;
      char id[32];
      // Zero-padded to six digits, for example "rnd-000001"; the counter only grows, so each id is
      // new for this service.
      std::snprintf(id, sizeof id, "rnd-%06d", ++renderCounter);
      renderId = id;
      charges.push_back({renderId, bearerToken(r), takes, ChargeState::InFlight});
      // Both the rate and the trailer mode are read under the lock, so a concurrent setter affects
      // a whole generation or none of it.
      rate = containerRate != 0 ? containerRate : wav->sampleRate;
      mode = trailerMode;
      // A voice change has no text part, so the configured transcript text is used instead.
      if (voiceChange) text = transcriptText;
    }

    // Each take is the uploaded line at its own level, so takes differ and stay recognisable.
    auto line = std::make_shared<const std::vector<int16_t>>(std::move(wav->samples));
    const uint32_t lineRate = wav->sampleRate;
    auto makeTake = [line, lineRate, rate, breath](size_t i) {
      // The gain drops by 0.15 per take, from 1.0 to 0.4 for the fifth. In take 2 a sample of 1000
      // becomes 700. Because the gain never exceeds 1, the result stays within int16.
      const double gain = 1.0 - 0.15 * double(i);
      std::vector<int16_t> take;
      take.reserve(line->size() + (breath ? lineRate / 4 : 0));  // sized once: a take is megabytes
      take.resize(line->size());
      for (size_t s = 0; s < take.size(); ++s) take[s] = static_cast<int16_t>(std::lround((*line)[s] * gain));
      // Adds a quarter second of silence at the upload rate before any resampling; at 48000 Hz
      // that is 12000 zero samples.
      if (breath) take.resize(take.size() + lineRate / 4, 0);
      if (rate != lineRate) take = changeRate(take, lineRate, rate);
      return take;
    };
    TakesContainer container;
    container.sampleRate = rate;
    container.creditsRemaining = static_cast<uint32_t>(remaining);
    container.creditsAllowance = static_cast<uint32_t>(allowanceNow);
    std::vector<size_t> lengths;
    json timings = json::array();
    for (int i = 0; i < takes; ++i) {
      // Each take is built here only for its length and timed transcript and is not kept; the
      // stream receives makeTake and the lengths.
      const std::vector<int16_t> take = makeTake(size_t(i));
      json transcript = timedTranscriptFor(text, take, rate);
      transcript["timing_available"] = !transcript["words"].empty();
      if (mode == TrailerMode::Wrapped)
        timings.push_back({{"take", i}, {"transcript", transcript}});
      else
        timings.push_back(transcript);
      lengths.push_back(take.size());
    }
    // Wrapped and Bare differ only in the shape of each entry. Short keeps only the first take's
    // entry, MissingTakes stores the list under another key, Invalid writes unterminated JSON, and
    // None leaves the trailer as it is.
    switch (mode) {
      case TrailerMode::Wrapped:
      case TrailerMode::Bare:
        container.trailer = json{{"takes", timings}}.dump();
        break;
      case TrailerMode::Short:
        timings.erase(timings.begin() + 1, timings.end());
        container.trailer = json{{"takes", timings}}.dump();
        break;
      case TrailerMode::MissingTakes:
        container.trailer = json{{"timings", timings}}.dump();
        break;
      case TrailerMode::Invalid:
        container.trailer = "{\"takes\": [";
        break;
      case TrailerMode::None:
        break;
    }
    takesOut = std::make_shared<TakesStream>(container, std::move(lengths), makeTake);
    Answer a;
    a.contentType = "application/octet-stream";
    a.headers.emplace_back("X-Render-Id", renderId);
    return a;
  }

  // Uses an ok/error body shape, unlike authorise(). For elapsed_ms, only its presence and number
  // type are checked.
  Answer refund(const RecordedRequest& r) {
    const std::string token = bearerToken(r);
    if (token.empty()) return jsonAnswer(401, {{"ok", false}, {"error", "UNAUTHORIZED"}, {"message", "Sign in to use this service."}});
    const JsonBody read = readJsonBody(r.body);
    const std::optional<json>& body = read.value;
    if (read.tooLarge)
      return jsonAnswer(413, {{"ok", false}, {"error", "PAYLOAD_TOO_LARGE"}, {"message", kTooManyValues}});
    if (!body || !body->is_object() || !body->contains("elapsed_ms") || !(*body)["elapsed_ms"].is_number())
      return jsonAnswer(400, {{"ok", false}, {"error", "BAD_REQUEST"}, {"message", "elapsed_ms is required."}});
    std::unique_lock lock(mutex);
    // Waits up to two seconds for generations that are still charging, then refunds whatever has
    // been recorded, even if the wait timed out.
    changed.wait_for(lock, std::chrono::seconds(2), [&] { return generationsBeingCharged == 0 || stopping.load(); });
    int count = 0;
    int given = 0;
    // Every InFlight or Failed charge of this token is refunded; Delivered charges are kept. For
    // example, Failed charges of 3 and 2 give a count of 2 and 5 credits back.
    for (auto& c : charges) {
      if (c.token != token || (c.state != ChargeState::InFlight && c.state != ChargeState::Failed)) continue;
      c.state = ChargeState::Refunded;
      credits += c.credits;
      given += c.credits;
      ++count;
    }
    refunded += given;
    return jsonAnswer(200, {{"ok", true}, {"credit_balance", credits}, {"refunded_count", count}, {"refunded_credits", given}});
  }

  // Only validates the body; nothing is stored.
  Answer vote(const RecordedRequest& r) {
    if (auto refused = authorise(r, true)) return *refused;
    const JsonBody read = readJsonBody(r.body);
    const std::optional<json>& body = read.value;
    if (read.tooLarge) return tooManyValues();
    if (!body || !body->is_object() || !body->contains("render_id") || !(*body)["render_id"].is_string() ||
        !body->contains("vote") || !((*body)["vote"] == "up" || (*body)["vote"] == "down"))
      return errorAnswer(400, "BAD_REQUEST", "render_id and vote (up or down) are required.");
    return jsonAnswer(200, {{"ok", true}});
  }

  Answer dismiss(const RecordedRequest& r) {
    if (auto refused = authorise(r, true)) return *refused;
    const std::string prefix = "/api/messages/";
    // Takes the id between the prefix and the 8-character "/dismiss": "/api/messages/m1/dismiss"
    // gives "m1".
    const std::string id = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 8);
    account.dismiss(bearerToken(r), id);
    return jsonAnswer(200, {{"ok", true}, {"id", id}});
  }

  // Needs no token; ids run "log-1", "log-2" and so on for the life of the service.
  Answer logUpload(const RecordedRequest& r) {
    const JsonBody read = readJsonBody(r.body);
    const std::optional<json>& body = read.value;
    if (read.tooLarge) return tooManyValues();
    if (!body || !body->is_object() || !body->contains("log") || !(*body)["log"].is_string())
      return errorAnswer(400, "BAD_REQUEST", "The log is missing.");
    std::lock_guard lock(mutex);
    return jsonAnswer(200, {{"ok", true}, {"id", "log-" + std::to_string(++logCounter)}});
  }

  // Only validates the body; nothing here stores the event.
  Answer pluginEvent(const RecordedRequest& r) {
    if (auto refused = authorise(r, true)) return *refused;
    const JsonBody read = readJsonBody(r.body);
    const std::optional<json>& body = read.value;
    if (read.tooLarge) return tooManyValues();
    if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string())
      return errorAnswer(400, "BAD_REQUEST", "event is required.");
    return jsonAnswer(200, {{"ok", true}});
  }

  // The balance is read under the service mutex, and the desk is then called outside it, because
  // the desk takes its own lock. Its reply body is passed on with the default JSON content type.
  Answer accountStatus(const RecordedRequest& r) {
    int balance = 0;
    {
      std::lock_guard lock(mutex);
      balance = std::max(credits, 0);
    }
    const AccountDesk::Reply reply = account.answer(bearerToken(r), r.body, balance);
    Answer a;
    a.status = reply.status;
    a.body = reply.body;
    return a;
  }

  // substr(7) strips "/files/"; a name that was never set gets a plain-text 404.
  Answer file(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    const auto it = files.find(r.path.substr(7));
    if (it == files.end()) {
      Answer a;
      a.status = 404;
      a.body = "Not Found";
      a.contentType = "text/plain";
      return a;
    }
    Answer a;
    a.body = it->second.first;
    a.contentType = it->second.second;
    return a;
  }

  void routes() {
    auto& s = *server;
    s.set_payload_max_length(kMostBodyBytes);
    // Idle keep-alive connections hold a worker; keep that short so stop() returns quickly.
    s.set_keep_alive_timeout(1);
    const auto idle = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::duration<double>(options.deadlines.idleSeconds));
    // The idle limit is split into whole seconds and leftover microseconds: 2.5 seconds gives 2 s
    // and 500000 µs.
    s.set_read_timeout(idle.count() / 1000000, idle.count() % 1000000);
    s.set_write_timeout(idle.count() / 1000000, idle.count() % 1000000);
    // Only the plain server is a DeadlineServer; a TLS server gets no admission checks.
    auto* plain = dynamic_cast<DeadlineServer*>(server.get());
    if (plain != nullptr) {
      // A client that waits for "100 Continue" is refused before it sends its body.
      s.set_expect_100_continue_handler([plain](const httplib::Request& req, httplib::Response& res) {
        // Returning 100 lets the client send its body; otherwise the status that admit() put in
        // the response is answered.
        return plain->admit(req, res) ? 100 : res.status;
      });
    }
    s.set_pre_routing_handler([plain](const httplib::Request& req, httplib::Response& res) {
      // The request object is the server's own (non-const); only its Content-Type is renamed.
      auto& mutableRequest = const_cast<httplib::Request&>(req);
      // A refused request is marked Handled, so the response that admit() filled in is sent and no
      // route runs.
      if (plain != nullptr && !plain->admit(req, res)) return httplib::Server::HandlerResponse::Handled;
      const std::string type = req.get_header_value("Content-Type");
      if (type.rfind("multipart/form-data", 0) == 0) {
        mutableRequest.headers.erase("Content-Type");
        mutableRequest.set_header("Content-Type", "application/octet-stream");
        mutableRequest.set_header(kSavedContentType, type);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Turns an endpoint member into a route handler that goes through handle().
    auto bind = [this](Answer (Impl::*fn)(const RecordedRequest&)) {
      return [this, fn](const httplib::Request& req, httplib::Response& res) {
        handle(req, res, [this, fn](const RecordedRequest& r) { return (this->*fn)(r); });
      };
    };
    s.Get(kHealth, bind(&Impl::health));
    s.Post(kTranscribe, bind(&Impl::transcribe));
    // Registered directly, because generate() writes its own response.
    s.Post(kGenerate, [this](const httplib::Request& req, httplib::Response& res) { generate(req, res); });
    s.Post(kRefund, bind(&Impl::refund));
    s.Post(kVote, bind(&Impl::vote));
    // The regex route and dismiss() both rely on the path ending in "/dismiss".
    s.Post(R"(/api/messages/(.+)/dismiss)", bind(&Impl::dismiss));
    s.Post(kLogUpload, bind(&Impl::logUpload));
    s.Post(kPluginEvent, bind(&Impl::pluginEvent));
    s.Post(kAccountStatus, bind(&Impl::accountStatus));
    s.Get(R"(/files/(.+))", bind(&Impl::file));
    // The updater's telemetry events are logged and accepted; any other path is not found.
    for (const char* path : {kUpdaterTelemetry, kUpdaterEvents}) {
      s.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res, [](const RecordedRequest&) { return jsonAnswer(200, {{"ok", true}}); });
      });
    }
  }
};

// The allowance starts equal to the starting credits.
Service::Service(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->credits = impl_->options.credits;
  impl_->allowance = impl_->options.credits;
  impl_->transcriptText = impl_->options.transcriptText;
  impl_->account.configure(impl_->options.account);
}

Service::~Service() { stop(); }

// Returns true at once if a server already exists. Deadlines and connection limits are checked
// first. Either a certificate or a key file selects TLS, and an invalid TLS server makes start()
// fail. Routes, socket options and the task queue are all set before binding.
bool Service::start() {
  if (impl_->server) return true;
  Impl& d = *impl_;
  if (!validDeadlines(d.options.deadlines) || !validConnections(d.options.connections)) return false;
  d.stopping = false;
  warmHttpLibrary();
  if (!d.options.certFile.empty() || !d.options.keyFile.empty()) {
    auto tls = std::make_unique<httplib::SSLServer>(d.options.certFile.c_str(), d.options.keyFile.c_str());
    if (!tls->is_valid()) {
      stop();
      return false;
    }
    SSL_CTX_set_info_callback(tls->ssl_context(), refuseHandshake);
    d.server = std::move(tls);
  } else {
    d.server = std::make_unique<DeadlineServer>(d.options.deadlines);
  }
  d.routes();
  // The library's default adds SO_REUSEPORT, with which a second service (or anything else that
  // sets it) would bind the same port and take half its connections. Address reuse alone still
  // lets a restarted service bind over connections left in TIME_WAIT, and refuses a port that
  // anything listens on.
  d.server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A connection holds a thread while its request arrives; uploads that stall must not leave
  // /health (or anything else) waiting for one.
  const ConnectionLimits limits = d.options.connections;
  // Each call builds a fresh ConnectionThreads with the configured thread count, waiting room and
  // idle time.
  d.server->new_task_queue = [limits] {
    return new ConnectionThreads(limits.threads, limits.waiting, limits.idleThreadSeconds);
  };
  if (d.options.port == 0) {
    // Port 0 asks for any free port; bind_to_any_port gives the port chosen, or a non-positive
    // value on failure, and so does the other branch.
    port_ = d.server->bind_to_any_port(d.options.host);
  } else {
    port_ = d.server->bind_to_port(d.options.host, d.options.port) ? d.options.port : -1;
  }
  if (port_ <= 0) {
    port_ = 0;
    stop();
    return false;
  }
  // The backlog is the thread count plus the waiting room, capped at 4096: 8 threads and 64
  // waiting give 72.
  if (auto* plain = dynamic_cast<DeadlineServer*>(d.server.get())) plain->widenBacklog(int(std::min<size_t>(limits.threads + limits.waiting, 4096)));
  // Captures the Impl by reference; it lives as long as the Service, and stop() joins this thread.
  d.serverThread = std::thread([&d] { d.server->listen_after_bind(); });
  waitUntilRunning(*d.server);
  return true;
}

// Sets `stopping` under the mutex, then wakes pauses, refund waits and waitForRequests; Endless
// streams end on their next write. The server is stopped, joined and released, so a later start()
// builds a fresh one. A second call finds no server and only sets the flag again.
void Service::stop() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  d.changed.notify_all();
  if (d.server) {
    d.server->stop();
    if (d.serverThread.joinable()) d.serverThread.join();
    d.server.reset();
  }
}

std::string Service::url() const {
  const bool tls = !impl_->options.certFile.empty();
  std::string host = impl_->options.host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

void Service::setFault(const std::string& endpoint, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  // Replaces any earlier fault for that key; the key may be an exact path or a shared key from
  // endpointKeyForPath.
  impl_->faults[endpoint] = std::move(fault);
}

void Service::clearFault(const std::string& endpoint) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.erase(endpoint);
}

void Service::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void Service::setCredits(int credits) {
  std::lock_guard lock(impl_->mutex);
  // The allowance is reset along with the balance.
  impl_->credits = credits;
  impl_->allowance = credits;
}

int Service::credits() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->credits;
}

void Service::setTranscriptText(std::string text) {
  std::lock_guard lock(impl_->mutex);
  impl_->transcriptText = std::move(text);
}

void Service::setTranscribeAnswer(std::optional<std::string> body) {
  std::lock_guard lock(impl_->mutex);
  // nullopt, or an empty string, makes transcribe compute its answer again.
  impl_->transcribeAnswer = std::move(body);
}

void Service::setContainerSampleRate(uint32_t rate) {
  std::lock_guard lock(impl_->mutex);
  // Zero restores the upload's own rate.
  impl_->containerRate = rate;
}

void Service::setTrailerMode(TrailerMode mode) {
  std::lock_guard lock(impl_->mutex);
  impl_->trailerMode = mode;
}

void Service::setFile(const std::string& name, std::string content, std::string contentType) {
  std::lock_guard lock(impl_->mutex);
  impl_->files[name] = {std::move(content), std::move(contentType)};
}

std::vector<RecordedRequest> Service::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy of the log, oldest first.
  return {impl_->log.begin(), impl_->log.end()};
}

std::vector<RecordedRequest> Service::requests(const std::string& endpoint) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.path == endpoint || endpointKeyForPath(r.path) == endpoint) out.push_back(r);
  return out;
}

std::optional<RecordedRequest> Service::lastRequest(const std::string& endpoint) const {
  auto all = requests(endpoint);
  if (all.empty()) return std::nullopt;
  return all.back();
}

// Copies the matching entries just to count them.
size_t Service::requestCount(const std::string& endpoint) const { return requests(endpoint).size(); }

void Service::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

// Counts only entries still in the capped log, and is woken by each record(). Returns whether the
// count was reached before the limit passed.
bool Service::waitForRequests(const std::string& endpoint, size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] {
    size_t n = 0;
    for (const auto& r : impl_->log)
      if (r.path == endpoint || endpointKeyForPath(r.path) == endpoint) ++n;
    return n >= count;
  });
}

int Service::refundedCredits() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refunded;
}

// Hands the settings to the account desk, which keeps them under its own lock.
void Service::setAccount(AccountSettings account) { impl_->account.configure(std::move(account)); }

AccountSettings Service::account() const { return impl_->account.settings(); }

std::string Service::receivedPluginEvents() const { return impl_->account.receivedEvents(); }

}  // namespace qm::service
