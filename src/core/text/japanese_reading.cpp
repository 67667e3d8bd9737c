// SPDX-License-Identifier: MIT
#include "core/text/japanese_reading.h"

#include <array>
#include <mutex>

#include <dlfcn.h>
#include <mecab.h>

#include <QFile>
#include <QFileInfo>

#include "core/kit/kana.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {

// Gets kana readings and proper nouns from MeCab, whose library is opened at run time.
// mecabLibrary fills one process-wide table of function pointers, and JapaneseReader::open uses it
// to build a model and a tagger after checking the configuration file, then the dictionary's
// character set. The shared reader keeps the outcome of a single such attempt. Both queries parse
// the text into a lattice of their own and walk its nodes in text order, picking out dictionary
// fields by position.
const QString kInstallHint = QStringLiteral("mecab-ipadic-utf8 パッケージをインストールしてください");
// Counted from zero, so 読み is the eighth field.
constexpr int kReadingField = 7; // IPADIC: 品詞,細分類1,細分類2,細分類3,活用型,活用形,原形,読み,発音

// The long vowel mark U+30FC is allowed explicitly, since it occurs in words such as タワー. An empty
// string is not kana.
bool isKanaOnly(const QString& s)
{
    for (char32_t c : text::scalars(s))
        if (!text::isHiragana(c) && !text::isKatakana(c) && c != U'\u30FC')
            return false;
    return !s.isEmpty();
}

// Lets spellings of a character set compare equal: "UTF-8" and "utf_8" both become "utf8". A null
// pointer gives an empty string.
QString lowerAscii(const char* s)
{
    return QString::fromLatin1(s ? s : "").toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
}

// MeCab is needed only when a reading or a name is first asked for, so the
// library is opened then rather than mapped into every start of the program.
// Its C interface is used: it is the one meant to be resolved by name.
struct MeCabLibrary {
    // decltype takes the signatures from mecab.h without calling or linking to the functions.
    // These pointers are usable only once every one of them has been resolved.
    decltype(&mecab_model_new) modelNew = nullptr;
    decltype(&mecab_model_destroy) modelDestroy = nullptr;
    decltype(&mecab_model_dictionary_info) dictionaryInfo = nullptr;
    decltype(&mecab_model_new_tagger) newTagger = nullptr;
    decltype(&mecab_destroy) destroyTagger = nullptr;
    decltype(&mecab_model_new_lattice) newLattice = nullptr;
    decltype(&mecab_lattice_destroy) destroyLattice = nullptr;
    decltype(&mecab_lattice_set_sentence2) setSentence = nullptr;
    decltype(&mecab_parse_lattice) parse = nullptr;
    decltype(&mecab_lattice_get_bos_node) bosNode = nullptr;
    decltype(&mecab_strerror) lastError = nullptr;

    // The null argument asks for the library's general error, since a failed model creation leaves
    // no object to ask.
    QString lastErrorText() const { return QString::fromUtf8(lastError(nullptr)); }
};

template <typename F>
bool resolve(void* handle, const char* name, F& into)
{
    // dlsym returns void*, hence the cast to the function pointer type. The result tells the
    // caller whether the symbol exists.
    into = reinterpret_cast<F>(dlsym(handle, name));
    return into != nullptr;
}

// Opened once and never closed: readers may live until the process ends.
const MeCabLibrary* mecabLibrary(QString* failure)
{
    // The first caller loads while others wait; afterwards these statics are only read, so no
    // further lock is needed. A failed load is not tried again in this process.
    static std::once_flag once;
    static MeCabLibrary library;
    static bool loaded = false;
    static QString error;
    std::call_once(once, [] {
        // RTLD_NOW makes unresolved function symbols fail here rather than at some later call, and
        // RTLD_LOCAL keeps the library's symbols out of the lookup for other libraries.
        void* handle = dlopen("libmecab.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Copied at once, because a later dl call may replace the message.
            error = QString::fromLocal8Bit(dlerror());
            return;
        }
        // One missing symbol stops the chain and leaves loaded false, so a partly filled table is
        // never handed out.
        loaded = resolve(handle, "mecab_model_new", library.modelNew)
            && resolve(handle, "mecab_model_destroy", library.modelDestroy)
            && resolve(handle, "mecab_model_dictionary_info", library.dictionaryInfo)
            && resolve(handle, "mecab_model_new_tagger", library.newTagger)
            && resolve(handle, "mecab_destroy", library.destroyTagger)
            && resolve(handle, "mecab_model_new_lattice", library.newLattice)
            && resolve(handle, "mecab_lattice_destroy", library.destroyLattice)
            && resolve(handle, "mecab_lattice_set_sentence2", library.setSentence)
            && resolve(handle, "mecab_parse_lattice", library.parse)
            && resolve(handle, "mecab_lattice_get_bos_node", library.bosNode)
            && resolve(handle, "mecab_strerror", library.lastError);
        if (!loaded)
            error = QStringLiteral("libmecab.so.2 lacks its C interface");
    });
    // The stored error is given to every caller that asks, not just the one that tried to load.
    // failure is left alone on success and may be null.
    if (!loaded && failure)
        *failure = error;
    return loaded ? &library : nullptr;
}

} // namespace

QString ReadingError::description() const
{
    switch (kind) {
    case Kind::ConfigurationMissing:
        return QStringLiteral("日本語の読みに使う MeCab の設定ファイル（/etc/mecabrc）が見つかりません。") + kInstallHint;
    case Kind::DictionaryMissing:
        return QStringLiteral("日本語の読みに使う辞書（MeCab の IPADIC）が見つかりません。") + kInstallHint;
    case Kind::DictionaryNotUtf8:
        return QStringLiteral("日本語の読みに使う MeCab の辞書が UTF-8 版ではありません。") + kInstallHint;
    case Kind::LibraryMissing:
        return QStringLiteral("日本語の読みに使う MeCab のライブラリが見つかりません。libmecab2 パッケージをインストールしてください");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString ReadingError::logDescription() const
{
    return QStringLiteral("読みの辞書を開けません: ") + description() + QStringLiteral(" (") + detail
        + QLatin1Char(')');
}

struct JapaneseReader::Impl {
    // Not owned. It must be set before model or tagger, because the destructor calls through it.
    const MeCabLibrary* mecab = nullptr;
    mecab_model_t* model = nullptr;
    mecab_t* tagger = nullptr;

    // The tagger was made from the model and so goes first. The null checks let open return early
    // with an Impl that is only partly built.
    ~Impl()
    {
        if (tagger)
            mecab->destroyTagger(tagger);
        if (model)
            mecab->modelDestroy(model);
    }

    // The destroy function is known only at run time, so the deleter carries the library pointer.
    // unique_ptr does not call it for a null lattice.
    struct LatticeDeleter {
        const MeCabLibrary* mecab;
        void operator()(mecab_lattice_t* lattice) const { mecab->destroyLattice(lattice); }
    };
    using Lattice = std::unique_ptr<mecab_lattice_t, LatticeDeleter>;

    // One lattice per call: the tagger is shared between threads. Empty when
    // the text does not parse. The lattice keeps pointers into `utf8`.
    Lattice parse(const QByteArray& utf8) const
    {
        Lattice lattice(mecab->newLattice(model), LatticeDeleter{mecab});
        if (!lattice)
            return lattice;
        // The length is passed in bytes, so the end of the sentence does not depend on a
        // terminating zero.
        mecab->setSentence(lattice.get(), utf8.constData(), size_t(utf8.size()));
        if (!mecab->parse(tagger, lattice.get()))
            lattice.reset();
        return lattice;
    }
};

JapaneseReader::JapaneseReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs for deleting it.
JapaneseReader::~JapaneseReader() = default;

Expected<std::shared_ptr<const JapaneseReader>, ReadingError> JapaneseReader::open(const QString& mecabrc)
{
    // Checked before the library is loaded, so a missing file gets its own error kind. A directory
    // at that path fails as well.
    if (!QFileInfo(mecabrc).isFile())
        return unexpected(ReadingError{ReadingError::Kind::ConfigurationMissing, mecabrc});
    QString loadFailure;
    const MeCabLibrary* mecab = mecabLibrary(&loadFailure);
    if (!mecab)
        return unexpected(ReadingError{ReadingError::Kind::LibraryMissing, loadFailure});
    // MeCab takes a main-style argument list of writable strings: the program name, then -r and
    // the configuration path. The byte arrays own those strings and must outlive the modelNew
    // call.
    QByteArray program("veskaro");
    QByteArray flag("-r");
    QByteArray path = QFile::encodeName(mecabrc);
    std::array<char*, 3> argv{program.data(), flag.data(), path.data()};
    auto impl = std::make_unique<Impl>();
    impl->mecab = mecab;
    impl->model = mecab->modelNew(int(argv.size()), argv.data());
    if (!impl->model)
        return unexpected(ReadingError{ReadingError::Kind::DictionaryMissing, mecab->lastErrorText()});
    // An EUC-JP dictionary would read every UTF-8 word as garbage.
    const mecab_dictionary_info_t* info = mecab->dictionaryInfo(impl->model);
    // Only the first entry of MeCab's dictionary list is looked at. On refusal the detail holds
    // the character set it reported, if there was one.
    if (!info || lowerAscii(info->charset) != QLatin1String("utf8"))
        return unexpected(ReadingError{ReadingError::Kind::DictionaryNotUtf8,
                                       QString::fromLatin1(info && info->charset ? info->charset : "")});
    impl->tagger = mecab->newTagger(impl->model);
    if (!impl->tagger)
        return unexpected(ReadingError{ReadingError::Kind::DictionaryMissing, mecab->lastErrorText()});
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<const JapaneseReader>(new JapaneseReader(std::move(impl)));
}

const Expected<std::shared_ptr<const JapaneseReader>, ReadingError>& JapaneseReader::shared()
{
    // Initialised once even when threads race for it. A failure is kept too, so a dictionary
    // installed later is found only after a restart.
    static const Expected<std::shared_ptr<const JapaneseReader>, ReadingError> reader = [] {
        const QString configured = qEnvironmentVariable("MECABRC");
        // An empty MECABRC counts as unset.
        return open(configured.isEmpty() ? QStringLiteral("/etc/mecabrc") : configured);
    }();
    return reader;
}

std::optional<QString> JapaneseReader::hiragana(const QString& input) const
{
    const QString word = text::trimmedWhitespaceAndNewlines(input);
    if (word.isEmpty() || !JapaneseReading::containsKanji(word))
        return std::nullopt;
    const QByteArray utf8 = word.toUtf8(); // the nodes point into it
    // Declared after utf8 and so destroyed before it, which keeps the node pointers valid for as
    // long as the lattice exists.
    const auto lattice = m_impl->parse(utf8);
    if (!lattice)
        return std::nullopt;
    QString reading;
    for (const mecab_node_t* node = m_impl->mecab->bosNode(lattice.get()); node; node = node->next) {
        // The sentence's begin and end markers are nodes without a word of their own.
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        const QStringList features = QString::fromUtf8(node->feature).split(QLatin1Char(','));
        // surface is not zero-terminated: it points into the whole sentence, and length counts
        // bytes.
        const QString surface = QString::fromUtf8(node->surface, node->length);
        // Entries for unknown words can be shorter, so the field count is checked before indexing.
        // An asterisk marks a field without a value.
        if (features.size() > kReadingField && features[kReadingField] != QLatin1String("*"))
            reading += kana::katakanaToHiragana(features[kReadingField]);
        else if (isKanaOnly(surface)) // a word MeCab does not know, written in kana, reads as written
            reading += kana::katakanaToHiragana(surface);
    }
    reading = text::trimmedWhitespaceAndNewlines(reading);
    if (reading.isEmpty())
        return std::nullopt;
    return reading;
}

QStringList JapaneseReader::names(const QString& text) const
{
    QStringList found;
    if (text::trimmedWhitespaceAndNewlines(text).isEmpty())
        return found;
    const QByteArray utf8 = text.toUtf8(); // the nodes point into it
    const auto lattice = m_impl->parse(utf8);
    if (!lattice)
        return found;
    // IPADIC: 名詞,固有名詞,<人名|地域|組織|一般>,…
    QString current;
    QString currentKind;
    // Stores the name collected so far, if there is one, and resets the state. Calling it with
    // nothing pending is harmless.
    const auto finish = [&] {
        if (!current.isEmpty())
            found << current;
        current.clear();
        currentKind.clear();
    };
    for (const mecab_node_t* node = m_impl->mecab->bosNode(lattice.get()); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        const QStringList features = QString::fromUtf8(node->feature).split(QLatin1Char(','));
        // A word the dictionary does not know is guessed from its script (a
        // run of Latin letters comes out as an organisation): not a name.
        const bool properNoun = node->stat != MECAB_UNK_NODE && features.size() > 2
            && features[0] == QStringLiteral("名詞")
            && features[1] == QStringLiteral("固有名詞")
            && (features[2] == QStringLiteral("人名") || features[2] == QStringLiteral("地域")
                || features[2] == QStringLiteral("組織"));
        // White space before the token (rlength counts it) ends a name.
        const bool adjacent = node->rlength == node->length;
        // The previous name is closed before this token is added. 太郎 directly after 山田 has the
        // same kind and extends it, while さん is no proper noun and ends it. features[2] is read
        // only when properNoun has already proved that it exists.
        if (!properNoun || features[2] != currentKind || !adjacent)
            finish();
        if (properNoun) {
            current += QString::fromUtf8(node->surface, node->length);
            currentKind = features[2];
        }
    }
    // A name at the very end has no later token to close it.
    finish();
    return found;
}

namespace JapaneseReading {

// Any failure to open the shared reader looks the same as a word without a reading.
std::optional<QString> hiragana(const QString& word)
{
    const auto& reader = JapaneseReader::shared();
    return reader ? (*reader)->hiragana(word) : std::nullopt;
}

// Works on scalars, so kanji stored as surrogate pairs are seen whole. It covers more than
// JapaneseScript::kind, which has neither the compatibility block nor the supplementary planes.
bool containsKanji(const QString& s)
{
    for (char32_t c : text::scalars(s))
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF)
            || (c >= 0x20000 && c <= 0x2FFFF))
            return true;
    return false;
}

} // namespace JapaneseReading
} // namespace veskaro
