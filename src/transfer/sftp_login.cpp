#include "transfer/sftp_login.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "curl/curl_error.h"
#include "transfer/known_hosts.h"

namespace quillfen {

namespace {

constexpr std::string_view kFingerprintPrefix = "SHA256:";
constexpr const char* kUnset = nullptr;  // a text option back to libcurl's default
constexpr std::string_view kRevokedMarker = "@revoked";
// What libcurl tells (in its verbose text) when libssh2 could not use the key file.
constexpr std::string_view kKeyFailureText = "SSH public key authentication failed: ";

std::vector<unsigned char> decodedBase64(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  }
  std::vector<unsigned char> bytes(3 * (clean.size() / 4) + 3);
  const int length =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                      static_cast<int>(clean.size()));
  if (length < 0) return {};
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

// "SHA256:" and the unpadded base64 of the key's SHA-256, as ssh-keygen -l prints it.
std::string fingerprintOf(const unsigned char* key, std::size_t length) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  if (EVP_Digest(key, length, digest.data(), &digestLength, EVP_sha256(), nullptr) != 1) return {};
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digestLength));
  std::string encoded(reinterpret_cast<const char*>(text.data()));
  while (encoded.ends_with('=')) encoded.pop_back();
  return std::string(kFingerprintPrefix) + encoded;
}

// libcurl hands the key raw, or in base64 when its length is 0.
std::string fingerprintOf(const curl_khkey& key) {
  if (key.len > 0) return fingerprintOf(reinterpret_cast<const unsigned char*>(key.key), key.len);
  const std::vector<unsigned char> raw = decodedBase64(key.key);
  return fingerprintOf(raw.data(), raw.size());
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a private key file (PEM or OpenSSH format) holds an RSA key: the OpenSSH format
// keeps the public key, and so its type name, unencrypted in front.
bool isRsaKeyFile(const std::string& path) {
  const std::string text = contentOf(path);
  if (text.find("BEGIN RSA PRIVATE KEY") != std::string::npos) return true;
  constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  const auto begin = text.find(kBegin);
  if (begin == std::string::npos) return false;
  const auto body = begin + kBegin.size();
  const std::vector<unsigned char> raw =
      decodedBase64(std::string_view(text).substr(body, text.find("-----", body) - body));
  const std::string_view blob(reinterpret_cast<const char*>(raw.data()), raw.size());
  constexpr std::string_view kRsaType("\0\0\0\7ssh-rsa", 11);
  return blob.substr(0, 200).find(kRsaType) != std::string_view::npos;
}

}  // namespace

struct SftpLogin::HostKeyNote {
  std::optional<curl_khmatch> match;  // how the presented key compared with the known ones
  std::string fingerprint;            // of the presented key
  std::string keyFailure;             // libssh2's reason for not using the key file
  bool revoked = false;               // a "@revoked" line names the presented key
};

SftpLogin::SftpLogin() : note_(std::make_unique<HostKeyNote>()) {}

SftpLogin::~SftpLogin() = default;

// A revoked key is refused whichever line accepts it and whichever host its line names.
int SftpLogin::keyCallback(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match,
                           void* user) {
  auto* login = static_cast<SftpLogin*>(user);
  HostKeyNote& note = *login->note_;
  note.match = match;
  note.fingerprint = found != nullptr ? fingerprintOf(*found) : std::string();
  note.revoked = !note.fingerprint.empty() && login->revoked_.contains(note.fingerprint);
  return match == CURLKHMATCH_OK && !note.revoked ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

void SftpLogin::noteVerboseText(std::string_view text) {
  if (text.starts_with(kKeyFailureText)) {
    text.remove_prefix(kKeyFailureText.size());
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    note_->keyFailure = text;
  }
}

// The known-hosts lines in use: the trust file's, or the user's and the system's together.
// libssh2 knows no markers: a "@revoked" line is kept back to refuse its key here, and a
// "@cert-authority" line, which trusts only certificates signed by its key, is dropped, so
// that neither can ever be read as a host's own key.
void SftpLogin::gatherKnownHosts(const std::string& trust) {
  std::string text;
  if (!trust.empty()) {
    text = contentOf(trust);
  } else {
    for (const std::string& path : defaultKnownHostsFiles()) text += contentOf(path) + "\n";
  }
  std::string plain;
  revoked_.clear();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string_view entry = trimmed(line);
    if (!entry.starts_with('@')) {
      plain += line + "\n";
      continue;
    }
    std::istringstream fields{std::string(entry)};
    std::string marker, hosts, type, key;
    if (fields >> marker >> hosts >> type >> key && marker == kRevokedMarker) {
      const std::vector<unsigned char> raw = decodedBase64(key);
      revoked_.insert(fingerprintOf(raw.data(), raw.size()));
    }
  }
  knownHosts_.emplace(plain);
  gatheredFor_ = trust;
}

void SftpLogin::configure(CURL* easy, const ServerTrust& trust, const std::string& keyFile,
                          const std::string& password, int errorNumber) {
  const auto set = [&](CURLoption option, auto value) {
    setOption(easy, option, value, errorNumber);
  };
  *note_ = {};
  keyFile_ = keyFile;
  const bool pinned = trust.kind == ServerTrust::Kind::Pins;
  pinnedFingerprint_ = pinned ? trust.value : std::string();
  // libcurl compares the pin with the base64 of the presented key's digest, padding ignored.
  set(CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256,
      pinned ? trust.value.c_str() + kFingerprintPrefix.size() : kUnset);
  if (!pinned && (!knownHosts_ || gatheredFor_ != trust.value)) gatherKnownHosts(trust.value);
  set(CURLOPT_SSH_KNOWNHOSTS, pinned ? kUnset : knownHosts_->path().c_str());
  set(CURLOPT_SSH_KEYFUNCTION, keyCallback);
  set(CURLOPT_SSH_KEYDATA, this);
  if (keyFile.empty()) {
    set(CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    set(CURLOPT_SSH_PRIVATE_KEYFILE, kUnset);
    set(CURLOPT_KEYPASSWD, kUnset);
  } else {
    set(CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    set(CURLOPT_SSH_PRIVATE_KEYFILE, keyFile.c_str());
    set(CURLOPT_KEYPASSWD, password.c_str());
  }
}

std::optional<std::string> SftpLogin::failureText(CURLcode code,
                                                  const std::string& libcurlText) const {
  if (code == CURLE_PEER_FAILED_VERIFICATION) return hostKeyFailureText(libcurlText);
  if (code != CURLE_LOGIN_DENIED) return std::nullopt;
  if (keyFile_.empty()) return "The server refused the login (user name or password)";
  std::string text = "The server refused the login with the key of FtpKeyFile";
  if (!note_->keyFailure.empty()) text += " (" + note_->keyFailure + ")";
  if (isRsaKeyFile(keyFile_)) {
    text +=
        "; it is an RSA key, which this system's SSH library signs with SHA-1 and current SSH "
        "servers refuse: use an ed25519 or ECDSA key";
  }
  return text;
}

// A pinned key is compared by libcurl itself, which names the presented one in its text
// ("... Remote <base64> is not equal to ...").
std::string SftpLogin::hostKeyFailureText(const std::string& libcurlText) const {
  std::string fingerprint = note_->fingerprint;
  if (!pinnedFingerprint_.empty()) {
    constexpr std::string_view kBefore = "Remote ", kAfter = " is not equal";
    const auto start = libcurlText.find(kBefore);
    const auto end = libcurlText.find(kAfter);
    if (start != std::string::npos && end != std::string::npos && end > start) {
      fingerprint = std::string(kFingerprintPrefix) +
                    libcurlText.substr(start + kBefore.size(), end - start - kBefore.size());
      while (fingerprint.ends_with('=')) fingerprint.pop_back();
    }
  }
  const std::string presented = fingerprint.empty() ? std::string() : " (" + fingerprint + ")";
  if (!pinnedFingerprint_.empty()) {
    return "The server's host key is not the one pinned in FtpTrust" + presented;
  }
  if (note_->revoked) return "The server's host key is revoked" + presented;
  if (note_->match == CURLKHMATCH_MISMATCH) {
    return "The server's host key has changed: it differs from the known one" + presented;
  }
  if (note_->match == CURLKHMATCH_MISSING) return "The server's host key is not known" + presented;
  return "The server's host key was refused: " + libcurlText;
}

}  // namespace quillfen
