/*
 * Reads an mmCIF file into a structure of chains, residues, atoms and bonds. Load hands the file
 * to the parser, which calls OnAtomSite and OnStructConn for the two tables registered in the
 * constructor. Both bind columns to callbacks that fill one scratch record, then store a copy of
 * it per row. Connections name their partners by chain, residue number and atom name, so they wait
 * in m_pendingConnections until ResolveConnections can look those atoms up after the atom rows.
 */
#include "foundation/pdbmanager/mmcif.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>

#include "foundation/pdbmanager/pdb.h"
#include "platform/cif/cifparser.h"
#include "qfframework/qfassert.h"

namespace {

// The text rule: the first min(length, limit) characters over the blank field.
void CopyText(char* field, size_t limit, const char* start, const char* end) {
  // Text shorter than the field leaves the remaining characters as they were, so the caller must
  // blank the field first. Longer text is cut without notice.
  const size_t n = std::min(limit, size_t(end - start));
  std::memcpy(field, start, n);
}

// Resets the fields that the row callbacks write in place. Without it a name "N" read after "CG1"
// would become "NG1", and the padded fields compared bytewise elsewhere would no longer match.
void BlankAtom(Atom& atom) {
  std::memset(atom.m_name, ' ', 4);
  std::memset(atom.m_residueName, ' ', 4);
  atom.m_chainID[0] = atom.m_chainID[1] = ' ';
  atom.m_serial = 0;
  atom.m_residueNumber = 0;
  atom.m_position = glm::vec3(0.0f);
}

// Indexed by exponent + 9, so an exponent of -3 picks kPowers[6], which is 1e-3.
constexpr double kPowers[] = {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                              1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9};

}  // namespace

// Reads an optional minus and then digits up to the first other character: "12A" gives 12, while
// an empty value or "?" gives 0. Larger values wrap, so 4294967297 gives 1.
int64_t MMCIF::ParseInteger(const char* start, const char* end) {
  const char* p = start;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  uint32_t value = 0;  // 32-bit arithmetic, wrapping as the stored field's source does
  while (p < end && *p >= '0' && *p <= '9') value = value * 10u + uint32_t(*p++ - '0');
  const int32_t result = int32_t(negative ? 0u - value : value);
  return result;
}

// Collects the digits as one integer and tracks the decimal point as a power of ten. "-12.345"
// becomes mantissa 12345 with power -3, then -12.345. A trailing uncertainty is ignored:
// "1.234(5)" stops at the parenthesis and gives 1.234.
float MMCIF::ParseNumber(const char* start, const char* end) {
  int64_t mantissa = 0;
  int power = 0, exponent = 0;
  bool negative = false, negativeExponent = false, inExponent = false, point = false;
  bool digits = false;
  for (const char* p = start; p < end; ++p) {
    const char c = *p;
    if (inExponent) {
      if (c >= '0' && c <= '9') {
        // The cap keeps a very long exponent from overflowing int.
        if (exponent < 100000) exponent = exponent * 10 + (c - '0');
      } else if (c == '-') {
        negativeExponent = true;
      } else if (c != '+') {
        break;
      }
      continue;
    }
    if (c >= '0' && c <= '9') {
      digits = true;
      // Digits past what 64 bits hold only move the decimal point.
      if (mantissa < 100000000000000000LL) {
        // The mantissa is below 1e17 here, so it stays below 1e18 afterwards and fits in 64 bits.
        mantissa = mantissa * 10 + (c - '0');
        if (point) --power;
      } else if (!point) {
        // A dropped digit before the point still counts as a factor of ten; one dropped after the
        // point changes nothing but precision.
        ++power;
      }
    } else if (c == '.') {
      point = true;
    } else if (c == '-') {
      negative = true;
    } else if (c == 'e' || c == 'E') {
      inExponent = true;
    } else {
      break;  // "+" and anything else end the number
    }
  }
  // The CIF placeholders "?" and "." contain no digit, so they yield NaN rather than a plausible
  // coordinate of 0.
  if (!digits) return std::numeric_limits<float>::quiet_NaN();
  const int p = power + (negativeExponent ? -exponent : exponent);
  double value = double(mantissa) * (p >= -9 && p <= 9 ? kPowers[p + 9] : std::pow(10.0, p));
  return float(negative ? -value : value);
}

MMCIF::MMCIF() : m_parser(std::make_unique<Platform::CIF::Parser>()) {
  m_parser->SetPDBxFixedWidthColumns(true);
  // The handlers capture this, so the parser must not call them after this object is gone or from
  // an object at another address.
  m_parser->RegisterCategory("atom_site", [this] { OnAtomSite(); });
  m_parser->RegisterCategory("struct_conn", [this] { OnStructConn(); });
}

MMCIF::~MMCIF() = default;

// Returns a pointer that m_structure keeps owning, or nullptr after a parse error or a
// cancellation.
MolecularStructure* MMCIF::Load(const std::string& path) {
  StartStructure();
  struct stat info {};
  // A size of 0 after a failed stat switches progress off, because the row loops report only while
  // the consumed bytes are below it. Parsing is still attempted.
  m_fileSize = stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
  try {
    m_parser->ParseFile(path);
  } catch (const std::exception& error) {
    NotificationMessage("Error parsing \"%s\".\n%s.", path.c_str(), error.what());
    return nullptr;
  }
  FinishAllResidues(*this, *m_structure);
  // The row loops end on cancellation without throwing, so a partly read structure can get this
  // far and is withheld here.
  if (IsCancelled()) return nullptr;
  return m_structure.get();
}

void MMCIF::OnAtomSite() {
  using Column = Platform::CIF::Parser::Column;
  Platform::CIF::Parser& parser = *m_parser;
  Atom work;
  BlankAtom(work);
  const int id = parser.GetColumn("id");
  const int symbol = parser.GetColumn("type_symbol");
  const int name = parser.GetColumn("label_atom_id");
  // Writers leave out an author column that equals its label column (the dictionary's
  // default), so a file without auth_comp_id takes label_comp_id; with neither the column
  // is missing.
  int residueName = parser.GetColumn("auth_comp_id", false);
  if (residueName < 0) residueName = parser.GetColumn("label_comp_id", false);
  if (residueName < 0) parser.GetColumn("auth_comp_id");
  const std::vector<Column> columns = {
      {id, [&](const char* s, const char* e) { work.m_serial = ParseInteger(s, e); }},
      {symbol,
       [&](const char* s, const char* e) {
         // A one-letter symbol is padded with a blank from the value's end.
         const char symbol[2] = {s < e ? s[0] : ' ', e - s >= 2 ? s[1] : ' '};
         ApplyElement(work, symbol);
       }},
      {name, [&](const char* s, const char* e) { CopyText(work.m_name, 4, s, e); }},
      {residueName, [&](const char* s, const char* e) { CopyText(work.m_residueName, 4, s, e); }},
      {parser.GetColumn("auth_seq_id"),
       [&](const char* s, const char* e) { work.m_residueNumber = ParseInteger(s, e); }},
      {parser.GetColumn("label_asym_id"),
       [&](const char* s, const char* e) { CopyText(work.m_chainID, 2, s, e); }},
      {parser.GetColumn("Cartn_x"),
       [&](const char* s, const char* e) { work.m_position.x = ParseNumber(s, e); }},
      {parser.GetColumn("Cartn_y"),
       [&](const char* s, const char* e) { work.m_position.y = ParseNumber(s, e); }},
      {parser.GetColumn("Cartn_z"),
       [&](const char* s, const char* e) { work.m_position.z = ParseNumber(s, e); }},
  };
  std::vector<Chain>& chains = m_structure->m_chains;
  // An index, not a pointer: appending chains moves them.
  size_t current = SIZE_MAX;
  while (!IsCancelled() && parser.ParseRow(columns)) {
    // Consecutive rows usually share a chain, so the last one is tried before the scan. A chain
    // that reappears later in the table is found again and extended, not duplicated.
    if (current == SIZE_MAX || std::memcmp(chains[current].m_id, work.m_chainID, 2) != 0) {
      current = SIZE_MAX;
      for (size_t c = 0; c < chains.size(); ++c)
        if (std::memcmp(chains[c].m_id, work.m_chainID, 2) == 0) {
          current = c;
          break;
        }
      if (current == SIZE_MAX) {
        chains.emplace_back();
        std::memcpy(chains.back().m_id, work.m_chainID, 2);
        current = chains.size() - 1;
      }
    }
    Chain& chain = chains[current];
    // Only the chain's last residue is compared: numbers 10, 10, 11, 10 make three residues. The
    // first atom of a residue supplies its name.
    if (chain.m_residues.empty() || chain.m_residues.back().m_number != work.m_residueNumber) {
      // The previous residue's atom count serves as a guess for the reservation; it does not limit
      // the size.
      const size_t expected = chain.m_residues.empty() ? 1 : chain.m_residues.back().m_atoms.size();
      chain.m_residues.emplace_back();
      chain.m_residues.back().m_atoms.reserve(expected);
      std::memcpy(chain.m_residues.back().m_name, work.m_residueName, 3);
      chain.m_residues.back().m_number = work.m_residueNumber;
    }
    chain.m_residues.back().m_atoms.push_back(work);
    // Each atom is stored twice, under its residue and in the chain's flat list;
    // ResolveConnections searches the flat list.
    chain.m_atoms.push_back(work);
    BlankAtom(work);
    const size_t consumed = parser.BytesConsumed();
    if (consumed < m_fileSize) SetProgress(consumed, m_fileSize);
  }
  ResolveConnections();
}

void MMCIF::OnStructConn() {
  using Column = Platform::CIF::Parser::Column;
  Platform::CIF::Parser& parser = *m_parser;
  Bond work;
  BlankAtom(work.m_first);
  BlankAtom(work.m_second);
  // These callbacks write straight into work, so it must outlive columns and be blanked in place
  // between rows.
  auto text = [](char* field, size_t limit) {
    return [field, limit](const char* s, const char* e) { CopyText(field, limit, s, e); };
  };
  auto integer = [](int64_t& field) {
    return [&field](const char* s, const char* e) { field = ParseInteger(s, e); };
  };
  // Atom name and chain come from label columns but the residue number from the author column, the
  // same mix OnAtomSite stores. Changing one side alone would make the lookups fail.
  const std::vector<Column> columns = {
      {parser.GetColumn("ptnr1_label_atom_id"), text(work.m_first.m_name, 4)},
      {parser.GetColumn("ptnr1_auth_seq_id"), integer(work.m_first.m_residueNumber)},
      {parser.GetColumn("ptnr1_label_asym_id"), text(work.m_first.m_chainID, 2)},
      {parser.GetColumn("ptnr2_label_atom_id"), text(work.m_second.m_name, 4)},
      {parser.GetColumn("ptnr2_auth_seq_id"), integer(work.m_second.m_residueNumber)},
      {parser.GetColumn("ptnr2_label_asym_id"), text(work.m_second.m_chainID, 2)},
  };
  while (!IsCancelled() && parser.ParseRow(columns)) {
    m_pendingConnections.push_back(work);
    BlankAtom(work.m_first);
    BlankAtom(work.m_second);
    const size_t consumed = parser.BytesConsumed();
    if (consumed < m_fileSize) SetProgress(consumed, m_fileSize);
  }
}

// Turns queued connections into bonds holding full copies of both atoms. m_resolvedConnections
// remembers how far it got, so another call does not add the same bonds again.
void MMCIF::ResolveConnections() {
  if (m_resolvedConnections >= m_pendingConnections.size()) return;
  // Per load: (chain, residue number, atom name) to the first such atom.
  using Key = std::tuple<uint16_t, int64_t, uint32_t>;
  auto key = [](const char id[2], int64_t number, const char name[4]) {
    uint16_t chain;
    uint32_t atom;
    std::memcpy(&chain, id, 2);
    std::memcpy(&atom, name, 4);
    return Key{chain, number, atom};
  };
  // The pointers refer into the chains' atom vectors, which must not grow while the index is in
  // use. emplace keeps the first atom under a key, so alternate locations with the same name
  // resolve to the first one listed.
  std::map<Key, const Atom*> index;
  for (const Chain& chain : m_structure->m_chains)
    for (const Atom& atom : chain.m_atoms)
      index.emplace(key(chain.m_id, atom.m_residueNumber, atom.m_name), &atom);
  auto find = [&](const Atom& partner) -> const Atom* {
    const auto found = index.find(key(partner.m_chainID, partner.m_residueNumber, partner.m_name));
    return found == index.end() ? nullptr : found->second;
  };
  // Each pending connection is resolved once, against the atoms read so far.
  for (; m_resolvedConnections < m_pendingConnections.size(); ++m_resolvedConnections) {
    const Bond& connection = m_pendingConnections[m_resolvedConnections];
    const Atom* first = find(connection.m_first);
    const Atom* second = find(connection.m_second);
    // Serial 0 is what BlankAtom sets, so an atom without a usable id forms no bond. A connection
    // with a partner not found is passed over and not tried again.
    if (first && second && first->m_serial != 0 && second->m_serial != 0)
      m_structure->m_bonds.push_back(Bond{*first, *second});
  }
}
