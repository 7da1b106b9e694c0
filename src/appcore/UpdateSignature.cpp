/*
 * Creates Ed25519 key pairs, signs update files and checks those signatures, with a strict base64
 * codec carrying keys and signatures as text. On the publishing side writeUpdateKeyPair makes the
 * key files, and signUpdateFile reads a file and passes its bytes to signUpdateBytes, which loads
 * the private key anew for each call. On the host side UpdatePublicKey::fromBase64 validates the
 * public key once, and verifies then answers yes or no without throwing for a malformed signature.
 * OpenSSL objects are held in unique_ptr aliases, so early throws release them.
 */
#include "appcore/UpdateSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "appcore/CFrameworkUtils.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/PrefsStore.h"

namespace tw {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// A character's position is its 6-bit value; the encoder indexes this string and the decoder
// searches it, so the order must not change.
constexpr const char* Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The pointer obtained here refers to the BIO's own buffer, so the text is copied out before the
// BIO is freed.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

// Creates `path` with mode 0600; refuses to replace an existing file.
void writePrivateFile(const std::string& path, const std::string& text) {
    // O_EXCL makes the existence test and the creation one step, so a file that appears after the
    // caller's own check is still not replaced. The mode is given at creation so that the file is
    // at no moment open to other users; the umask can only clear bits of it, and fchmod then sets
    // exactly 0600.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    // write may accept only part of the text, so each pass continues at the first unwritten byte;
    // a call interrupted by a signal is simply repeated.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first because close may overwrite errno.
            int err = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

PKey readPrivateKey(const std::string& keyPath) {
    std::string pem;
    try {
        pem = readWholeFile(keyPath);
    } catch (const std::exception&) {
        throw std::runtime_error("cannot read the signing key " + keyPath);
    }
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    // A failed BIO gives a null key, so both failures end in the check below.
    PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key) throw std::runtime_error(keyPath + " is not a PEM private key");
    // The PEM reader accepts other key types too, such as RSA, so the type is checked separately.
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) throw std::runtime_error(keyPath + " is not an Ed25519 key");
    return key;
}

}  // namespace

// Packs three bytes into 24 bits and emits four 6-bit digits, with '=' for digits that have no
// input byte. "Ma" packs to 0x4D6100, whose digits 19, 22 and 4 give "TWE=".
std::string encodeBase64(const std::string& bytes) {
    std::string out;
    // Four characters for each started group of three bytes: a 32-byte key takes 44, a 64-byte
    // signature 88.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
        // other bits.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += Alphabet[(v >> 18) & 63];
        out += Alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? Alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? Alphabet[v & 63] : '=';
    }
    return out;
}

// The inverse of encodeBase64, refusing non-canonical text. Empty or all-whitespace text decodes
// to no bytes without an error, so callers check the length they need.
std::string decodeBase64(const std::string& text) {
    std::string s;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) s += c;
    if (s.size() % 4 != 0) throw std::runtime_error("not base64: the length is not a multiple of 4");
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 4) {
        unsigned v = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = s[i + k];
            unsigned digit = 0;
            if (c == '=') {
                // Padding may stand only in the last two places of the final group.
                if (i + 4 != s.size() || k < 2) throw std::runtime_error("not base64: misplaced '='");
                ++pad;
            } else {
                const char* p = std::strchr(Alphabet, c);
                // strchr also matches the string's terminating zero, hence the test of c itself; a
                // digit after '=' is refused through pad.
                if (!p || !c || pad) throw std::runtime_error("not base64: unexpected character");
                digit = static_cast<unsigned>(p - Alphabet);
            }
            // '=' shifts in a zero digit, so bytes sit at the same bit positions in full and
            // padded groups. "TWE=" gives 0x4D6100 and yields two bytes; "TWF=" gives 0x4D6140,
            // whose leftover bits are not zero, and is refused below.
            v = (v << 6) | digit;
        }
        // The bits that padding leaves over must be zero: otherwise several texts decode to the
        // same bytes, and only one of them is canonical.
        if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0))
            throw std::runtime_error("not base64: the bits before the padding are not zero");
        out += static_cast<char>((v >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(v & 0xff);
    }
    return out;
}

namespace {

// The encodings of the Ed25519 points of small order (the sign bit, the top bit of the last byte,
// ignored). Under such a key a signature made of a small-order point and a zero scalar verifies for
// every message, so it would let anyone sign updates.
bool hasSmallOrder(const std::string& raw) {
    static const unsigned char smallOrder[][32] = {
        {0x00},
        {0x01},
        {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
         0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
        {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
         0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
        {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    };
    for (const auto& point : smallOrder) {
        // Reads index 31 unconditionally, so raw must already be known to hold 32 bytes. The top
        // bit is masked on both sides, so either sign of a listed point matches.
        bool same = (static_cast<unsigned char>(raw[31]) & 0x7f) == (point[31] & 0x7f);
        for (int i = 0; same && i < 31; ++i) same = static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]) == point[i];
        if (same) return true;
    }
    return false;
}

}  // namespace

UpdatePublicKey UpdatePublicKey::fromBase64(const std::string& base64) {
    std::string raw;
    try {
        raw = decodeBase64(base64);
    } catch (const std::exception&) {
        // Undecodable text becomes an empty string, so the length check below reports it with the
        // same message as a key of the wrong size.
        raw.clear();
    }
    if (raw.size() != 32) throw std::runtime_error("updatePublicKey must be the base64 of a 32-byte Ed25519 public key");
    // Must follow the length check, because hasSmallOrder indexes all 32 bytes.
    if (hasSmallOrder(raw)) throw std::runtime_error("updatePublicKey is a point of small order, under which anyone can sign: make a key with keygen");
    UpdatePublicKey key;
    std::memcpy(key.raw_.data(), raw.data(), 32);
    return key;
}

bool UpdatePublicKey::verifies(const std::string& bytes, const std::string& signatureFile) const {
    std::string signature;
    try {
        signature = decodeBase64(signatureFile);
    } catch (const std::exception&) {
        return false;
    }
    if (signature.size() != 64) return false;
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()), &EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Compared with 1 because a mismatch returns 0 and other errors may return a negative value,
    // which would count as true in a plain test.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

void writeUpdateKeyPair(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const std::string privatePath = (fs::path(dir) / "private.pem").string();
    // Stops before any key is generated; the exclusive creation in writePrivateFile still covers a
    // file that appears later.
    if (fs::exists(privatePath)) throw std::runtime_error(privatePath + " exists already; a key pair is never overwritten");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
        throw std::runtime_error("cannot generate an Ed25519 key");
    // Takes ownership of the key that keygen allocated, so the throws below free it.
    PKey key(made, &EVP_PKEY_free);
    Bio priv(BIO_new(BIO_s_mem()), &BIO_free), pub(BIO_new(BIO_s_mem()), &BIO_free);
    // The null cipher writes the private key without a passphrase, so readPrivateKey needs none;
    // the file mode is what restricts access to it.
    if (!priv || !pub || PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
        throw std::runtime_error("cannot encode the key pair");
    unsigned char raw[32];
    std::size_t rawLength = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &rawLength) != 1 || rawLength != 32)
        throw std::runtime_error("cannot read the public key");
    // The private key goes first: if its creation is refused, the public files are left untouched
    // and still match the private key already there.
    writePrivateFile(privatePath, bioText(priv.get()));
    writeFileAtomically((fs::path(dir) / "public.pem").string(), bioText(pub.get()));
    writeFileAtomically((fs::path(dir) / "public.txt").string(),
                        encodeBase64(std::string(reinterpret_cast<const char*>(raw), rawLength)) + "\n");
}

std::string signUpdateBytes(const std::string& keyPath, const std::string& bytes) {
    PKey key = readPrivateKey(keyPath);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    // In and out: the buffer's capacity going in, the signature's real length coming out.
    std::size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        throw std::runtime_error("cannot sign with " + keyPath);
    return encodeBase64(std::string(reinterpret_cast<const char*>(signature), length)) + "\n";
}

// The signature covers the bytes exactly as read, so any later edit of the file, even of a line
// ending, requires signing again. "a.txt" gets "a.txt.sig".
std::string signUpdateFile(const std::string& keyPath, const std::string& path) {
    std::string bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception&) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string sigPath = path + ".sig";
    writeFileAtomically(sigPath, signUpdateBytes(keyPath, bytes));
    return sigPath;
}

}  // namespace tw
