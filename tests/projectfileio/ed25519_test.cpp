// Ed25519 primitives against outside references: the RFC 8032 section 7.1 vectors, Python's
// hashlib and coreutils' sha512sum for SHA-512, and libsodium (python3-nacl) for key
// derivation, every accept/refuse decision of verification and the shared secret.
// Secrets are checked under valgrind memcheck for branches that depend on them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projectfileio/ed25519.h"
#include "ed25519secretprobe.h"
#include "support/hex.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits per byte, so "9d61b" gives 9d 61 and the odd last digit is dropped. An empty
// string gives no bytes, and a pair that does not start with a hex digit makes std::stoi throw,
// which fails the test.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

using OvTest::ToHex;
// The using-declaration above is needed here: without it this overload would hide the
// pointer-and-length one, and the call in the body would not compile.
std::string ToHex(const Bytes& data) {
  return ToHex(data.data(), data.size());
}

// Cuts the output at newlines, then at runs of whitespace. Blank lines are dropped, so a stored
// line has at least one field and callers may read line[0] unchecked; an empty value has to be
// printed as some word, such as "-", or the later fields would shift.
std::vector<std::vector<std::string>> SplitLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    std::string word;
    while (words >> word) fields.push_back(word);
    if (!fields.empty()) lines.push_back(fields);
  }
  return lines;
}

// The libsodium side, run with Debian's Python (python3-nacl). Each run defines INPUT (lines
// of hex; "-" is an empty message) and calls one function. Output: lines of hex fields.
const char kReferenceScript[] = R"PY(
import random, hashlib
import nacl.bindings as nb
from nacl.signing import SigningKey, VerifyKey
from nacl.exceptions import BadSignatureError

P = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
D = -121665 * pow(121666, P - 2, P) % P
SQRT_M1 = pow(2, (P - 1) // 4, P)
ORDER8 = bytes.fromhex('26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05')

def le(n): return n.to_bytes(32, 'little')
def flip(data, bit):
    b = bytearray(data); b[bit // 8] ^= 1 << (bit % 8); return bytes(b)
def hx(b): return b.hex() if b else '-'
def unhex(s): return b'' if s == '-' else bytes.fromhex(s)

def decodes(enc):
    y = int.from_bytes(enc, 'little') & ((1 << 255) - 1)
    if y >= P: return False
    x2 = (y * y - 1) * pow(D * y * y + 1, P - 2, P) % P
    if x2 == 0: return enc[31] >> 7 == 0
    x = pow(x2, (P + 3) // 8, P)
    if (x * x - x2) % P: x = x * SQRT_M1 % P
    return (x * x - x2) % P == 0

SMALL_ORDER = [le(1), le(1 | 1 << 255), le(P - 1), le(0), le(1 << 255), ORDER8,
               flip(ORDER8, 255), le(P - int.from_bytes(ORDER8, 'little')),
               flip(le(P - int.from_bytes(ORDER8, 'little')), 255), le(P), le(P + 1)]
NON_CANONICAL = [le(y + P) for y in range(2, 19) if decodes(le(y))]

def verdict(sig, msg, pk):
    try:
        VerifyKey(pk).verify(msg, sig)
        return 1
    except BadSignatureError:
        return 0

def base(n): return nb.crypto_scalarmult_ed25519_base_noclamp(le(n))
def challenge(R, A, msg): return int.from_bytes(hashlib.sha512(R + A + msg).digest(), 'little') % L

def verify_cases(seed, count):
    rng = random.Random(seed)
    cases = []
    for line in INPUT.split('\n'):
        if not line: continue
        label, sig, msg, pk = line.split()
        cases.append((label, unhex(sig), unhex(msg), unhex(pk)))
    lengths = [0, 1, 47, 48, 63, 64, 65, 111, 112, 175, 176, 300]
    for i in range(count):
        sk = SigningKey(rng.randbytes(32))
        pk = sk.verify_key.encode()
        msg = rng.randbytes(lengths[i % len(lengths)])
        sig = sk.sign(msg).signature
        S = int.from_bytes(sig[32:], 'little')
        cases += [('valid', sig, msg, pk),
                  ('flipR', flip(sig, rng.randrange(256)), msg, pk),
                  ('flipS', flip(sig, 256 + rng.randrange(256)), msg, pk),
                  ('flipKey', sig, msg, flip(pk, rng.randrange(256))),
                  ('SplusL', sig[:32] + le(S + L), msg, pk),
                  ('topBits', flip(sig, 509 + rng.randrange(3)), msg, pk),
                  ('randomR', rng.randbytes(32) + sig[32:], msg, pk),
                  ('smallOrderR', rng.choice(SMALL_ORDER) + sig[32:], msg, pk),
                  ('smallOrderKey', sig, msg, rng.choice(SMALL_ORDER)),
                  ('nonCanonicalKey', sig, msg, rng.choice(NON_CANONICAL))]
        if msg:
            cases.append(('flipMessage', sig, flip(msg, rng.randrange(8 * len(msg))), pk))
        # A key with an order-8 component: the cofactorless equation holds exactly when
        # 8 divides h, and libsodium accepts such a key.
        a = rng.randrange(1, L)
        mixed = nb.crypto_core_ed25519_add(base(a), ORDER8)
        r = rng.randrange(1, L)
        R = base(r)
        while True:
            msg = rng.randbytes(32)
            h = challenge(R, mixed, msg)
            if h % 8 == 0: break
        cases.append(('mixedKeyCofactorless', R + le((r + h * a) % L), msg, mixed))
        while True:
            msg = rng.randbytes(32)
            h = challenge(R, mixed, msg)
            if h % 8 != 0: break
        cases.append(('mixedKeyCofactored', R + le((r + h * a) % L), msg, mixed))
        # R with an order-8 component: valid only for a cofactored verifier.
        A = base(a)
        mixedR = nb.crypto_core_ed25519_add(R, ORDER8)
        h = challenge(mixedR, A, msg)
        cases.append(('mixedR', mixedR + le((r + h * a) % L), msg, A))
        # R = the neutral element with S = h a: the cofactorless equation holds.
        h = challenge(le(1), A, msg)
        cases.append(('neutralR', le(1) + le(h * a % L), msg, A))
    for label, sig, msg, pk in cases:
        print(label, sig.hex(), hx(msg), pk.hex(), verdict(sig, msg, pk))

def exchange(seed, count):
    rng = random.Random(seed)
    for i in range(count):
        seedP, seedQ = rng.randbytes(32), rng.randbytes(32)
        pkP = SigningKey(seedP).verify_key.encode()
        pkQ = SigningKey(seedQ).verify_key.encode()
        secret = nb.crypto_scalarmult(nb.crypto_sign_ed25519_sk_to_curve25519(seedQ + pkQ),
                                      nb.crypto_sign_ed25519_pk_to_curve25519(pkP))
        print('pair', seedP.hex(), seedQ.hex(), pkP.hex(), pkQ.hex(), secret.hex())
    for line in INPUT.split('\n'):
        if not line: continue
        key = bytes.fromhex(line)
        try:
            nb.crypto_sign_ed25519_pk_to_curve25519(key)
            print('key', key.hex(), 'accepted')
        except RuntimeError:
            print('key', key.hex(), 'refused')

def expand():
    for line in INPUT.split('\n'):
        if not line: continue
        d = bytearray(hashlib.sha512(bytes.fromhex(line)).digest())
        d[0] &= 248; d[31] &= 63; d[31] |= 64
        print(d.hex())
)PY";

// Fixture for the tests that need the Python reference or a scratch file. GoogleTest builds a new
// one for each test, so nothing carries over between them.
class Ed25519Test : public ::testing::Test {
 protected:
  // Runs `call` of the reference script with `input` (hex lines only) as INPUT.
  std::vector<std::vector<std::string>> Reference(const std::string& call,
                                                  const std::string& input) {
    std::string output;
    // The functions of the script read INPUT as a global when they run, so its assignment may
    // follow their definitions but must precede the call. The input is pasted into a triple-quoted
    // literal unescaped: a quote or backslash in it could change or end the string.
    const int status = OvTest::RunPython(
        std::string(kReferenceScript) + "\nINPUT = \"\"\"" + input + "\"\"\"\n" + call + "\n",
        &output);
    // EXPECT, since GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. After a failure the caller still gets whatever was printed, so
    // each caller checks the number of lines or fields itself.
    EXPECT_EQ(status, 0) << call << ": " << output;
    return SplitLines(output);
  }

  // Holds the data file that sha512sum reads.
  OvTest::TempDir m_dir;
};

// One vector as hex text. The digits must be lower case, because the computed public key is
// compared with publicKey as a string and not as bytes.
struct RfcVector {
  const char* name;
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1.
const RfcVector kRfcVectors[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e"
     "39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f"
     "3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67"
     "f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
     "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
     "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50"
     "f8f54e9f77b1e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb"
     "26c81b37c93a1b270b20329d658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89"
     "ffbc1a858efcb8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82d522c4feba15452f80288a82"
     "1a579116ec6dad2b3b310da903401aa62100ab5d1a36553e06203b33890cc9b832f79ef80560ccb9a39c"
     "e767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc103b6621fcde2beca1231d206b"
     "e6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed185ce81bd8435"
     "9d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d"
     "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf"
     "2b13fd65f27088d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e694"
     "85bbc9c90bfbd62481d9089beccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5"
     "555a7a569d80c3414a8d0859dc65a46128bab27af87a71314f318c782b23ebfe808b82b0ce26401d2e22"
     "f04d83d1255dc51addd3b75a2b1ae0784504df543af8969be3ea7082ff7fc9888c144da2af58429ec960"
     "31dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb751fb73e666c6c655ade82972"
     "97d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988dcda6f3bfd15c"
     "4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
     "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a6504"
     "0cf9bfd4aca7984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276c"
     "d419c17a3ca8e1b939ae49e488acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc56"
     "00a32ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a4"
     "3dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5fb93246f6b1116398a346f1a641f3b041e989"
     "f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa9"
     "33a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380db2eaaa707b4c"
     "4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8ca"
     "c60c905c15fc910840b94c00a0b9d0",
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ec"
     "ea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03"},
    {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba"
     "3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7"
     "c66431e0303dca179c138ac17ad9bef1177331a704"},
};

// An empty message is passed as a null pointer with length 0, so that the case is the same on
// every run: data() of an empty vector may or may not be null.
int Verify(const Bytes& signature, const Bytes& message, const Bytes& publicKey) {
  return Ed25519::VerifySignature(signature.data(), message.empty() ? nullptr : message.data(),
                                  message.size(), publicKey.data());
}

// Works on its own copy, so the caller's bytes stay intact for the next case. Bits count from the
// lowest of byte 0, as in the script's flip: bit 300 is byte 37, mask 0x10. In a signature, bits 0
// to 255 are R and 256 to 511 are S; bit 255 of an encoded point is the sign of x.
Bytes FlipBit(Bytes data, std::size_t bit) {
  data[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
  return data;
}

TEST_F(Ed25519Test, RfcVectorsGiveTheirKeysAndVerify) {
  std::string seeds;
  for (const RfcVector& v : kRfcVectors) seeds += std::string(v.seed) + "\n";
  // One line comes back per seed, in the order given, so expanded[i] belongs to kRfcVectors[i].
  const auto expanded = Reference("expand()", seeds);
  // Must stop the test on a mismatch, since the loop indexes expanded by vector number.
  ASSERT_EQ(expanded.size(), std::size(kRfcVectors));

  for (std::size_t i = 0; i < std::size(kRfcVectors); ++i) {
    const RfcVector& v = kRfcVectors[i];
    SCOPED_TRACE(v.name);
    const Bytes seed = FromHex(v.seed), message = FromHex(v.message);
    const Bytes signature = FromHex(v.signature), expectedKey = FromHex(v.publicKey);
    ASSERT_EQ(signature.size(), 64u);

    Bytes publicKey(32), privateKey(64), again(32), privateAgain(64);
    Ed25519::CreateKeyPairFromSeed(publicKey.data(), privateKey.data(), seed.data());
    EXPECT_EQ(ToHex(publicKey), v.publicKey);
    // The 64-byte private key is the clamped hash itself, not the seed followed by the public key
    // as libsodium stores it. Clamping clears the low three bits of byte 0 and the top bit of byte
    // 31, and sets that byte's second highest bit.
    EXPECT_EQ(ToHex(privateKey), expanded[i][0]) << "SHA-512(seed) clamped, from hashlib";
    // A second derivation into other buffers must give the same pair: the result may depend on the
    // seed alone.
    Ed25519::CreateKeyPairFromSeed(again.data(), privateAgain.data(), seed.data());
    EXPECT_EQ(again, publicKey);
    EXPECT_EQ(privateAgain, privateKey);

    EXPECT_EQ(Verify(signature, message, expectedKey), 1);
    for (std::size_t bit : {0u, 7u, 100u, 254u, 255u})
      EXPECT_EQ(Verify(FlipBit(signature, bit), message, expectedKey), 0) << "R bit " << bit;
    // Bytes 32, 37 and 62 change, never byte 63. In these vectors byte 63 is at most 0x0b, so S
    // stays below 2^252 and therefore below L: the refusal has to come from the equation, not from
    // the range check on S.
    for (std::size_t bit : {256u, 300u, 500u})
      EXPECT_EQ(Verify(FlipBit(signature, bit), message, expectedKey), 0) << "S bit " << bit;
    // The key enters the equation twice, as the point A and inside the hash h. Bit 255 only flips
    // the sign of x, which turns A into -A, still a point on the curve.
    for (std::size_t bit : {0u, 1u, 128u, 254u, 255u})
      EXPECT_EQ(Verify(signature, message, FlipBit(expectedKey, bit)), 0) << "key bit " << bit;
    // For an empty message size() * 8 - 1 would wrap around to a huge bit number and FlipBit would
    // write far outside the vector. A one-byte message gives bits 0, 7 and 4.
    if (!message.empty()) {
      for (std::size_t bit : {std::size_t{0}, message.size() * 8 - 1, message.size() * 4})
        EXPECT_EQ(Verify(signature, FlipBit(message, bit), expectedKey), 0)
            << "message bit " << bit;
      // The original bytes stay as they are and a zero follows them, so only a verifier that takes
      // the length into account refuses this.
      Bytes longer = message;
      longer.push_back(0);
      EXPECT_EQ(Verify(signature, longer, expectedKey), 0) << "message with one more byte";
    }
  }
  // TEST 1 begins 30 7c 83 86 once clamped.
  EXPECT_EQ(expanded[0][0].substr(0, 8), "307c8386");
}

TEST_F(Ed25519Test, Sha512MatchesSha512sum) {
  // SHA-512 works on 128-byte blocks and its padding needs at least 17 bytes, one marker byte and
  // a 16-byte length. So 111 bytes still fit one block and 112 need a second; 239 and 240 are the
  // same edge one block later, and 127 and 128 surround a full block. A million bytes run through
  // 7812 full blocks with 64 bytes left over.
  for (std::size_t size : {0u, 3u, 111u, 112u, 127u, 128u, 239u, 240u, 1000000u}) {
    SCOPED_TRACE(size);
    // Seeded with the size, so a failing size can be repeated with the same bytes.
    std::mt19937 random(static_cast<unsigned>(size));
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const auto path = m_dir / "data.bin";
    OvTest::WriteFile(path, data);
    std::string output;
    ASSERT_EQ(OvTest::RunCommand("sha512sum " + OvTest::ShellQuote(path.string()), &output), 0);

    unsigned char digest[64];
    Ed25519::Internal::Sha512(digest, reinterpret_cast<const unsigned char*>(data.data()),
                              data.size());
    // sha512sum prints the file name after the digest; the first 128 characters are the 64 bytes
    // in hex.
    EXPECT_EQ(ToHex(digest, 64), output.substr(0, 128));
  }
}

// Cases named by the acceptance of the signing work: what the Part's own looser rules
// would accept, and libsodium refuses.
struct NamedCase {
  // The verification test picks these cases out by label: it must contain "forgery" or begin with
  // "key " or "TEST 1", or the case is only compared with libsodium and not required to be
  // refused.
  const char* label;
  std::string signature;
  std::string message;  // "-" for none
  std::string publicKey;
};

// The S + L case must stay first, because the verification test checks the ending of entry 0.
std::vector<NamedCase> RefusedCases() {
  const RfcVector& test1 = kRfcVectors[0];
  // The first 64 digits are R and the rest is S, little-endian. L has 0x10 as its highest byte, so
  // adding it turns the last byte 0x0b of S into 0x1b, which is 27.
  const std::string s1 = test1.signature;
  const std::string key = test1.publicKey;
  // Thirty bytes of ff, the middle of the encodings near p = 2^255 - 19. With 7f as the last byte,
  // a first byte of ed gives p, ec gives p - 1 and ee gives p + 1, which is 1 modulo p and so a
  // second spelling of the neutral element.
  const std::string ffs(60, 'f');
  // S + L for TEST 1: its last byte is below 32, so the top-bits test alone passes it.
  const std::string sPlusL =
      s1.substr(0, 64) + "4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b";
  // R = B and S = 1 satisfy S B = R + h A for the neutral element A, whatever the message.
  const std::string baseR = "58" + std::string(62, '6');
  // The scalar 1 in little-endian order. Read as a point, the same bytes mean y = 1 and x = 0, the
  // neutral element, which is why the keys below look alike.
  const std::string one = "01" + std::string(62, '0');
  return {
      {"TEST 1 with S + L", sPlusL, "-", key},
      {"neutral key forgery", baseR + one, "00", "01" + std::string(62, '0')},
      {"neutral key forgery, other message", baseR + one, "6162", "01" + std::string(62, '0')},
      {"non-canonical neutral key forgery", baseR + one, "00", "ee" + ffs + "7f"},
      {"key p - 1", s1, "-", "ec" + ffs + "7f"},
      {"key 0", s1, "-", std::string(64, '0')},
      {"key p", s1, "-", "ed" + ffs + "7f"},
      {"key x = 0 with sign", s1, "-", "01" + std::string(60, '0') + "80"},
  };
}

TEST_F(Ed25519Test, VerificationAgreesWithLibsodium) {
  std::string given;
  for (const NamedCase& c : RefusedCases()) {
    std::string label = c.label;
    // The script splits a line into exactly four words, so a space within a label would break the
    // unpacking.
    for (char& ch : label)
      if (ch == ' ') ch = '_';
    given += label + " " + c.signature + " " + c.message + " " + c.publicKey + "\n";
  }
  // The S + L signature of TEST 1 must end as the acceptance says.
  ASSERT_EQ(RefusedCases()[0].signature.substr(122), "7a101b");

  // The first argument seeds the generator, so the cases repeat from run to run. Each of the 40
  // rounds adds 14 cases, and one more when its message is not empty, which holds in 36 rounds;
  // with the 8 named cases that makes 604.
  const auto cases = Reference("verify_cases(8032, 40)", given);
  ASSERT_GT(cases.size(), 500u);
  std::size_t accepted = 0, acceptedMixedKey = 0;
  for (const auto& c : cases) {
    // An empty message is printed as "-", which keeps the count at five: label, signature,
    // message, key and libsodium's verdict.
    ASSERT_EQ(c.size(), 5u);
    const Bytes signature = FromHex(c[1]);
    const Bytes message = c[2] == "-" ? Bytes() : FromHex(c[2]);
    const Bytes publicKey = FromHex(c[3]);
    const int sodium = std::stoi(c[4]);
    const int ours = Verify(signature, message, publicKey);
    EXPECT_EQ(ours, sodium) << c[0] << " sig " << c[1] << " msg " << c[2] << " key " << c[3];
    if (c[0] == "valid") {
      EXPECT_EQ(ours, 1);
    }
    if (ours == 1) ++accepted;
    if (c[0] == "mixedKeyCofactorless" && ours == 1) ++acceptedMixedKey;
    // Labels arrive with underscores for spaces, and rfind with position 0 is a prefix test. These
    // cases must be refused whatever libsodium answers, so the two sides cannot agree on a wrong
    // acceptance.
    if (c[0].find("forgery") != std::string::npos || c[0].rfind("key_", 0) == 0 ||
        c[0].rfind("TEST_1", 0) == 0) {
      EXPECT_EQ(ours, 0) << c[0];
    }
  }
  // The fixed total also guards the generator: agreement alone would hold if both sides refused
  // everything. The accepted crafted cases are those with h divisible by 8, where h times the
  // order-8 part of the key vanishes.
  EXPECT_EQ(accepted, 80u) << "40 genuine signatures and 40 crafted ones under mixed-order keys";
  EXPECT_EQ(acceptedMixedKey, 40u);
}

// Keys that neither verification nor the exchange may use.
const char* const kRefusedKeys[] = {
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1, order 2
    "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p, not canonical
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1, not canonical
    "0100000000000000000000000000000000000000000000000000000000000000",  // neutral element
    "0100000000000000000000000000000000000000000000000000000000000080",  // x = 0 with sign
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
    "0200000000000000000000000000000000000000000000000000000000000000",  // no point
    "f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 3: y = 3 is a point
};

TEST_F(Ed25519Test, SharedSecretAgreesWithLibsodiumX25519) {
  std::string keys;
  for (const char* key : kRefusedKeys) keys += std::string(key) + "\n";
  // The 100 pairs are printed first, then one verdict for each refused key; the first word of a
  // line tells them apart.
  const auto lines = Reference("exchange(7748, 100)", keys);

  std::size_t pairs = 0, refused = 0;
  for (const auto& line : lines) {
    if (line[0] == "pair") {
      ASSERT_EQ(line.size(), 6u);
      ++pairs;
      const Bytes seedP = FromHex(line[1]), seedQ = FromHex(line[2]);
      Bytes pubP(32), privP(64), pubQ(32), privQ(64);
      Ed25519::CreateKeyPairFromSeed(pubP.data(), privP.data(), seedP.data());
      Ed25519::CreateKeyPairFromSeed(pubQ.data(), privQ.data(), seedQ.data());
      EXPECT_EQ(ToHex(pubP), line[3]);
      EXPECT_EQ(ToHex(pubQ), line[4]);

      Bytes pq(32), qp(32);
      // Either side combines the other's public key with its own private key. Both results are
      // compared with libsodium's value, so two equal but wrong secrets would not pass.
      EXPECT_EQ(Ed25519::ComputeSharedSecret(pq.data(), pubP.data(), privQ.data()), 1);
      EXPECT_EQ(Ed25519::ComputeSharedSecret(qp.data(), pubQ.data(), privP.data()), 1);
      EXPECT_EQ(ToHex(pq), line[5]);
      EXPECT_EQ(ToHex(qp), line[5]);
    } else {
      ASSERT_EQ(line.size(), 3u);
      ++refused;
      SCOPED_TRACE(line[1]);
      // Checks the list itself: a key that libsodium accepts does not belong in kRefusedKeys.
      EXPECT_EQ(line[2], "refused") << "libsodium's conversion accepts this key";
      const Bytes key = FromHex(line[1]);
      // The secret starts as 0xaa bytes, so the zeros expected below can only come from the call.
      // A function that returned 0 and left the buffer alone would fail.
      Bytes seed(32, 7), pub(32), priv(64), secret(32, 0xaa);
      Ed25519::CreateKeyPairFromSeed(pub.data(), priv.data(), seed.data());
      EXPECT_EQ(Ed25519::ComputeSharedSecret(secret.data(), key.data(), priv.data()), 0);
      EXPECT_EQ(secret, Bytes(32, 0));
      Bytes signature(64, 0);
      EXPECT_EQ(Ed25519::VerifySignature(signature.data(), nullptr, 0, key.data()), 0);
    }
  }
  // Without these totals a script that printed too little would pass, since the loop checks only
  // the lines it gets.
  EXPECT_EQ(pairs, 100u);
  EXPECT_EQ(refused, std::size(kRefusedKeys));
}

// The probe's run without memcheck: both sides compute the same secret.
TEST(Ed25519SecretProbe, KeyDerivationAndExchange) {
  // getenv returns null when the variable is unset, and a std::string must not be built from null,
  // hence the test before the comparison. Any value other than "leak" gives the ordinary run.
  const char* probe = std::getenv("ORVANTA_SECRET_PROBE");
  const OvTest::SecretProbeResult r =
      OvTest::RunSecretProbe(probe && std::string(probe) == "leak");
  EXPECT_EQ(r.pqStatus, 1);
  EXPECT_EQ(r.qpStatus, 1);
  EXPECT_EQ(ToHex(r.pq, 32), ToHex(r.qp, 32));
}

// The probe program lies beside this one: memcheck loads its two libraries in a moment.
TEST(Ed25519ConstantTime, SecretsSteerNoBranchUnderMemcheck) {
  char self[4096];
  // readlink writes no terminating zero and returns the number of bytes stored; the size is one
  // less than the buffer to leave room for it.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // Has to come before the terminator is written: on failure length is -1 and would index in front
  // of the buffer.
  ASSERT_GT(length, 0);
  self[length] = '\0';
  const std::string probe =
      (std::filesystem::path(self).parent_path() / "ov_ed25519secretprobe").string();
  // Memcheck passes on the program's own exit status unless it found errors, and then returns 99
  // instead. Its report goes to stderr, so 2>&1 is needed for the search in the output below.
  const std::string command =
      "valgrind --tool=memcheck --error-exitcode=99 --quiet " + OvTest::ShellQuote(probe) + " 2>&1";

  struct Run {
    const char* probe;
    bool reported;
  };
  // The leak run proves that the detector works: if memcheck did not track the secrets, the clean
  // run would pass without showing anything.
  for (const Run& run : {Run{"clean", false}, Run{"leak", true}}) {
    SCOPED_TRACE(run.probe);
    std::string output;
    // The shell sets the variable for this one command, and the probe inherits it through
    // valgrind.
    const int status = OvTest::RunCommand(
        std::string("ORVANTA_SECRET_PROBE=") + run.probe + " " + command, &output);
    const bool reported = output.find("depends on uninitialised value") != std::string::npos;
    EXPECT_EQ(reported, run.reported) << output;
    // Wider than the text search: memcheck words an address computed from uninitialised data
    // differently, as a use of the value, but that also counts as an error and gives 99.
    EXPECT_EQ(status, run.reported ? 99 : 0) << output;
    // Required in both runs, so a probe that ended before the exchange cannot count as a run
    // without reports.
    EXPECT_NE(output.find("shared secrets agree"), std::string::npos) << output;
  }
}

}  // namespace
