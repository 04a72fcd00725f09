/*
 * The tree in SQL. Keys hold their parent's id, the name as first spelled and its folded
 * form (unique per parent, and the sort order); the roots have no parent. Values are keyed
 * by their key and folded name. Merged reads keep, per folded name, the row of the first
 * copy. The last-write time of a key changes when its values, or the set of its subkeys,
 * change.
 */
#include "platform/registry/key_store.h"

#include <chrono>
#include <unistd.h>

#include "platform/registry/database.h"
#include "platform/registry/key_names.h"

namespace platform::registry {

namespace {

/* Now as a FILETIME count: 100 ns steps since 1601-01-01. */
int64_t fileTimeNow()
{
    // The Unix epoch in FILETIME units. The integer division drops sub-100 ns remainders.
    constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;
    const auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochAsFileTime
        + std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnixEpoch).count() / 100;
}

std::u16string userSid()
{
    // For example, uid 1000 gives S-1-22-1-1000. The ASCII digits widen one-to-one into char16_t.
    const std::string sid = "S-1-22-1-" + std::to_string(getuid());
    return std::u16string(sid.begin(), sid.end());
}

} // namespace

void KeyStore::prepare(Database &db)
{
    // INSERT OR IGNORE leaves the two roots untouched when prepare runs on an existing file.
    // AUTOINCREMENT keeps deleted ids from being handed out again. The roots take ids 1 and 2,
    // matching kMachineRoot and kUsersRoot.
    db.execute("CREATE TABLE IF NOT EXISTS keys ("
               "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
               "  parent INTEGER,"
               "  name TEXT NOT NULL,"
               "  fold BLOB NOT NULL,"
               "  written INTEGER NOT NULL,"
               "  UNIQUE (parent, fold));"
               "CREATE TABLE IF NOT EXISTS vals ("
               "  key INTEGER NOT NULL,"
               "  name TEXT NOT NULL,"
               "  fold BLOB NOT NULL,"
               "  type INTEGER NOT NULL,"
               "  data BLOB NOT NULL,"
               "  PRIMARY KEY (key, fold)) WITHOUT ROWID;"
               "INSERT OR IGNORE INTO keys (id, parent, name, fold, written) VALUES"
               "  (1, NULL, 'HKEY_LOCAL_MACHINE', x'', 0),"
               "  (2, NULL, 'HKEY_USERS', x'', 0);");
    // create() opens keys that already exist, so a repeated prepare inserts nothing and touches no
    // key.
    KeyStore store(db);
    bool created;
    store.create(kMachineRoot, {u"SOFTWARE", u"Classes"}, created);
    store.create(kMachineRoot, {u"SYSTEM"}, created);
    store.create(kUsersRoot, {userSid(), u"Software", u"Classes"}, created);
}

int64_t KeyStore::userHive()
{
    // The hive is found by its SID name under HKEY_USERS.
    return child(kUsersRoot, userSid());
}

bool KeyStore::exists(int64_t id)
{
    return db_.statement("SELECT 1 FROM keys WHERE id = ?1").bind(1, id).step();
}

bool KeyStore::existsAny(KeyIds ids)
{
    // True when either id has a row. An id of 0 matches nothing, since AUTOINCREMENT ids start at
    // 1.
    return db_.statement("SELECT 1 FROM keys WHERE id IN (?1, ?2)")
        .bind(1, ids.first)
        .bind(2, ids.second)
        .step();
}

bool KeyStore::isProtected(int64_t id)
{
    // Protected means a root (NULL parent) or a direct child of HKEY_USERS. A missing row yields
    // no step and so false.
    Statement stmt = db_.statement("SELECT parent IS NULL OR parent = ?2 FROM keys WHERE id = ?1");
    return stmt.bind(1, id).bind(2, kUsersRoot).step() && stmt.integer(0) != 0;
}

int64_t KeyStore::child(int64_t parent, std::u16string_view name)
{
    Statement stmt = db_.statement("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    // Matched on the folded name, so "classes" finds the row named "Classes".
    return stmt.bind(1, parent).bindBlob(2, foldName(name)).step() ? stmt.integer(0) : 0;
}

int64_t KeyStore::parentOf(int64_t id)
{
    Statement stmt = db_.statement("SELECT parent FROM keys WHERE id = ?1");
    return stmt.bind(1, id).step() ? stmt.integer(0) : 0;
}

void KeyStore::touch(int64_t id)
{
    // This is the only place written changes. Callers invoke it when values or the set of subkeys
    // change.
    db_.statement("UPDATE keys SET written = ?2 WHERE id = ?1")
        .bind(1, id)
        .bind(2, fileTimeNow())
        .step();
}

int64_t KeyStore::find(int64_t base, const std::vector<std::u16string> &parts)
{
    // Stops at the first missing part and returns 0. An empty parts list returns base itself.
    int64_t id = base;
    for (const std::u16string &part : parts) {
        id = child(id, part);
        if (id == 0)
            break;
    }
    return id;
}

int64_t KeyStore::create(int64_t base, const std::vector<std::u16string> &parts, bool &created)
{
    created = false;
    int64_t id = base;
    for (const std::u16string &part : parts) {
        // After one part has been inserted, every deeper part is necessarily new, so its lookup is
        // skipped.
        const int64_t existing = created ? 0 : child(id, part);
        if (existing != 0) {
            id = existing;
            continue;
        }
        const int64_t now = fileTimeNow();
        Statement stmt = db_.statement(
            "INSERT INTO keys (parent, name, fold, written) VALUES (?1, ?2, ?3, ?4) RETURNING id");
        stmt.bind(1, id).bindText(2, part).bindBlob(3, foldName(part)).bind(4, now).step();
        const int64_t parent = id;
        id = stmt.integer(0);
        // Only the existing parent of the first new key is touched; the deeper parents are new
        // rows already stamped now. Example: with A present, create(base, {A, B, C}) inserts B,
        // touches A, then inserts C without touching B.
        if (!created)
            touch(parent);
        created = true;
    }
    return id;
}

std::optional<ValueData> KeyStore::value(KeyIds key, std::u16string_view name)
{
    const std::string folded = foldName(name);
    // The first copy is checked first, so its value shadows the second copy's value of the same
    // folded name.
    for (int64_t copy : {key.first, key.second}) {
        if (copy == 0)
            continue;
        Statement stmt = db_.statement("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        if (stmt.bind(1, copy).bindBlob(2, folded).step())
            return ValueData {static_cast<DWORD>(stmt.integer(0)), stmt.blob(1)};
    }
    return std::nullopt;
}

void KeyStore::setValue(int64_t key, std::u16string_view name, DWORD type, const BYTE *data,
                        size_t size)
{
    /* An existing value keeps the spelling of its name. */
    db_.statement(
           "INSERT INTO vals (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
           " ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
        .bind(1, key)
        .bindText(2, name)
        .bindBlob(3, foldName(name))
        .bind(4, type)
        .bindBlob(5, data, size)
        .step();
    // Touched even when the new type and data equal the old ones.
    touch(key);
}

bool KeyStore::deleteValue(int64_t key, std::u16string_view name)
{
    // RETURNING yields a row only when one was deleted, so step() tells whether the value existed.
    const bool deleted = db_.statement("DELETE FROM vals WHERE key = ?1 AND fold = ?2 RETURNING 1")
                             .bind(1, key)
                             .bindBlob(2, foldName(name))
                             .step();
    if (deleted)
        touch(key);
    return deleted;
}

/*
 * The merged lists below are the first copy's rows and the second copy's rows that the first
 * lacks, merged in fold order. Both halves walk an index in that order, so SQLite merges
 * them without a temporary B-tree, which would cost a page cache per call.
 */
std::optional<SubkeyEntry> KeyStore::subkeyAt(KeyIds key, DWORD index)
{
    // Each call reruns the query and skips index rows. For a plain key, ?2 is 0 and the second
    // half is empty. Example: the user's ALPHA, Gamma and the machine's alpha, Beta give ALPHA,
    // Beta, Gamma.
    Statement stmt
        = db_.statement("SELECT name, written, fold FROM keys WHERE parent = ?1"
                        " UNION ALL SELECT name, written, fold FROM keys AS m WHERE parent = ?2"
                        "  AND NOT EXISTS (SELECT 1 FROM keys WHERE parent = ?1 AND fold = m.fold)"
                        " ORDER BY fold LIMIT 1 OFFSET ?3");
    if (!stmt.bind(1, key.first).bind(2, key.second).bind(3, index).step())
        return std::nullopt;
    // fold is selected only for the ORDER BY.
    return SubkeyEntry {stmt.text(0), stmt.integer(1)};
}

std::optional<NamedValue> KeyStore::valueAt(KeyIds key, DWORD index)
{
    Statement stmt
        = db_.statement("SELECT name, type, data, fold FROM vals WHERE key = ?1"
                        " UNION ALL SELECT name, type, data, fold FROM vals AS m WHERE key = ?2"
                        "  AND NOT EXISTS (SELECT 1 FROM vals WHERE key = ?1 AND fold = m.fold)"
                        " ORDER BY fold LIMIT 1 OFFSET ?3");
    if (!stmt.bind(1, key.first).bind(2, key.second).bind(3, index).step())
        return std::nullopt;
    return NamedValue {stmt.text(0), static_cast<DWORD>(stmt.integer(1)), stmt.blob(2)};
}

KeyInfo KeyStore::info(KeyIds key)
{
    KeyInfo info {};
    {
        // Each code unit folds to two bytes, so half the longest fold is the longest name in
        // UTF-16 units; e.g. "Gamma" folds to 10 bytes, giving 5.
        Statement stmt = db_.statement(
            "SELECT count(*), ifnull(max(length(fold)), 0) / 2 FROM ("
            " SELECT fold FROM keys WHERE parent = ?1"
            " UNION ALL SELECT fold FROM keys AS m WHERE parent = ?2"
            "  AND NOT EXISTS (SELECT 1 FROM keys WHERE parent = ?1 AND fold = m.fold))");
        stmt.bind(1, key.first).bind(2, key.second).step();
        info.subkeys = static_cast<DWORD>(stmt.integer(0));
        info.maxSubkeyName = static_cast<DWORD>(stmt.integer(1));
    }
    {
        // Data lengths are counted in bytes, not halved.
        Statement stmt = db_.statement(
            "SELECT count(*), ifnull(max(length(fold)), 0) / 2, ifnull(max(length(data)), 0) FROM ("
            " SELECT fold, data FROM vals WHERE key = ?1"
            " UNION ALL SELECT fold, data FROM vals AS m WHERE key = ?2"
            "  AND NOT EXISTS (SELECT 1 FROM vals WHERE key = ?1 AND fold = m.fold))");
        stmt.bind(1, key.first).bind(2, key.second).step();
        info.values = static_cast<DWORD>(stmt.integer(0));
        info.maxValueName = static_cast<DWORD>(stmt.integer(1));
        info.maxValueData = static_cast<DWORD>(stmt.integer(2));
    }
    // Takes the newest written time of the existing copies; ifnull gives 0 when neither copy
    // exists.
    Statement stmt = db_.statement("SELECT ifnull(max(written), 0) FROM keys WHERE id IN (?1, ?2)");
    stmt.bind(1, key.first).bind(2, key.second).step();
    info.written = stmt.integer(0);
    return info;
}

bool KeyStore::hasSubkeys(int64_t id)
{
    return db_.statement("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1").bind(1, id).step();
}

std::vector<int64_t> KeyStore::subtree(int64_t id)
{
    std::vector<int64_t> found;
    // Walks the tree with an explicit stack instead of recursion. Each key lands in found before
    // its children are queried.
    std::vector<int64_t> pending {id};
    while (!pending.empty()) {
        const int64_t parent = pending.back();
        pending.pop_back();
        Statement stmt = db_.statement("SELECT id FROM keys WHERE parent = ?1");
        stmt.bind(1, parent);
        while (stmt.step()) {
            found.push_back(stmt.integer(0));
            pending.push_back(stmt.integer(0));
        }
    }
    return found;
}

void KeyStore::remove(int64_t id)
{
    // Values go first, then the row. The parent is not touched here; the callers decide that.
    db_.statement("DELETE FROM vals WHERE key = ?1").bind(1, id).step();
    db_.statement("DELETE FROM keys WHERE id = ?1").bind(1, id).step();
}

void KeyStore::deleteTree(int64_t id)
{
    // Read before any rows are removed, while the key's row still exists.
    const int64_t parent = parentOf(id);
    for (int64_t below : subtree(id))
        remove(below);
    remove(id);
    // The parent's set of subkeys changed, so its last-write time moves.
    touch(parent);
}

void KeyStore::clear(int64_t id)
{
    for (int64_t below : subtree(id))
        remove(below);
    // The key's own row stays. It is touched because both its values and its subkeys changed.
    db_.statement("DELETE FROM vals WHERE key = ?1").bind(1, id).step();
    touch(id);
}

} // namespace platform::registry
