#pragma once
// Ed25519 signatures of the update server's control file and manifest. The publisher keeps a
// private key (a PEM file, mode 0600) and signs each file's exact bytes; the signature is served
// beside the file as NAME.sig, the base64 of the 64 signature bytes on one line. The host holds the
// public key as the base64 of its 32 raw bytes ("updatePublicKey" in settings.json) and verifies
// with OpenSSL. Key material is never logged. Everything here is a value or a free function; the
// OpenSSL objects live only inside one call.
#include <array>
#include <string>

namespace tw {

class UpdatePublicKey {
public:
    // Throws std::runtime_error unless `base64` (surrounding whitespace allowed) decodes to 32 bytes
    // that are not one of the small-order points (keys under which signatures can be made without
    // the private key).
    static UpdatePublicKey fromBase64(const std::string& base64);
    // Whether `signatureFile` (the text of a .sig file) is a valid signature of `bytes` by this key.
    // A malformed signature text is simply not valid.
    bool verifies(const std::string& bytes, const std::string& signatureFile) const;

private:
    std::array<unsigned char, 32> raw_{};
};

// Writes DIR/private.pem (PKCS#8, mode 0600, never overwritten), DIR/public.pem and DIR/public.txt
// (the base64 line for "updatePublicKey"). Throws std::runtime_error naming what failed.
void writeUpdateKeyPair(const std::string& dir);
// The .sig text (base64 and "\n") of `bytes` signed with the Ed25519 private key in the PEM file
// `keyPath`. Throws std::runtime_error for a missing, unreadable or non-Ed25519 key.
std::string signUpdateBytes(const std::string& keyPath, const std::string& bytes);
// Signs the file at `path` and writes PATH.sig beside it; returns the signature file's path.
std::string signUpdateFile(const std::string& keyPath, const std::string& path);

std::string encodeBase64(const std::string& bytes);
// Throws std::runtime_error for anything but canonical padded base64 (whitespace ignored).
std::string decodeBase64(const std::string& text);

}  // namespace tw
