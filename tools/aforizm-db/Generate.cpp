/*
 * Fills a new database with a made-up collection of a requested size: a three-level catalogue of
 * numbered nodes, then aphorisms of random Russian words with random authors and sources. Every
 * value comes from one SplitMix64 sequence seeded with options.seed and drawn in a fixed order, so
 * the same seed and sizes give the same collection on any machine. Adding, removing or reordering
 * a draw changes everything drawn after it. TextMaker builds texts and names from the word list.
 * generateCollection writes sections, subsections 1 and nodes first, then adds the aphorisms
 * against the node keys it collected.
 */
#include "tools/aforizm-db/Generate.h"

#include "tools/aforizm-db/Catalogue.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <string>

namespace dbtool {
namespace {

// SplitMix64: tiny, fast, and the same sequence on every platform and
// standard library, unlike the distributions of <random>.
class Random
{
public:
    explicit Random(quint64 seed) : state_(seed) {}
    quint64 next()
    {
        quint64 z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Returns 0 for an n of 0 rather than dividing by zero.
    quint64 below(quint64 n) { return n ? next() % n : 0; }
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1) that never reaches
    // 1.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    // TextMaker holds a reference to its Random, so its draws and generateCollection's advance
    // this one state.
    quint64 state_;
};

// Lowercase words that texts and names are built from; a word listed twice is drawn twice as
// often.
const char* const kWords[] = {
    "жизнь",     "время",      "человек",  "любовь",    "правда",   "мысль",     "слово",
    "мир",       "душа",       "сердце",   "ум",        "глупость", "счастье",   "истина",
    "дело",      "друг",       "враг",     "женщина",   "мужчина",  "дорога",    "день",
    "ночь",      "год",        "век",      "судьба",    "свобода",  "воля",      "сила",
    "слабость",  "надежда",    "вера",     "совесть",   "честь",    "работа",    "деньги",
    "власть",    "война",      "мир",      "книга",     "знание",   "опыт",      "ошибка",
    "мудрость",  "красота",    "молчание", "смех",      "слеза",    "память",    "будущее",
    "прошлое",   "всегда",     "никогда",  "иногда",    "только",   "даже",      "уже",
    "ещё",       "очень",      "совсем",   "лишь",      "почти",    "тоже",      "потому",
    "что",       "как",        "когда",    "если",      "чтобы",    "но",        "и",
    "а",         "не",         "ни",       "в",         "на",       "за",        "под",
    "без",       "для",        "от",       "до",        "через",    "между",     "о",
    "это",       "тот",        "свой",     "каждый",    "всякий",   "другой",    "сам",
    "весь",      "наш",        "ваш",      "его",       "её",       "их",        "себя",
    "быть",      "знать",      "думать",   "говорить",  "молчать",  "любить",    "верить",
    "искать",    "находить",   "терять",   "ждать",     "помнить",  "забывать",  "жить",
    "умирать",   "смеяться",   "плакать",  "читать",    "писать",   "учить",     "понимать",
    "хотеть",    "мочь",       "делать",   "начинать",  "кончать",  "видеть",    "слышать",
    "большой",   "малый",      "новый",    "старый",    "добрый",   "злой",      "умный",
    "глупый",    "честный",    "лживый",   "вечный",    "простой",  "трудный",   "лёгкий",
    "тёмный",    "светлый",    "тихий",    "громкий",   "быстрый",  "медленный", "первый",
    "последний", "лучший",     "худший",   "настоящий", "чужой",    "родной",    "пустой",
    "полный",    "великий",    "смешной",  "грустный",  "живой",    "мёртвый",   "свет",
    "тень",      "огонь",      "вода",     "земля",     "небо",     "море",      "ветер",
    "камень",    "дерево",     "птица",    "зверь",     "дом",      "город",     "страна",
    "народ",     "закон",      "порядок",  "хаос",      "спор",     "совет",     "ответ",
    "вопрос",    "цель",       "путь",     "шаг",       "начало",   "конец",     "середина",
    "случай",    "удача",      "беда",     "радость",   "горе",     "страх",     "смелость",
    "гордость",  "скромность", "лень",     "труд",      "талант",   "гений",     "дурак",
    "мудрец",    "поэт",       "философ",  "учёный",    "врач",     "солдат",    "царь",
    "раб",       "бог",        "чёрт",     "ангел",     "зеркало",  "окно",      "дверь",
    "стена",     "мост",       "часы",     "минута",    "вечность", "мгновение", "шутка",
};

// Surnames for the made-up authors.
const char* const kSurnames[] = {
    "Иванов",   "Петров",      "Сидоров",   "Кузнецов",   "Смирнов",  "Попов",    "Васильев",
    "Соколов",  "Михайлов",    "Новиков",   "Фёдоров",    "Морозов",  "Волков",   "Алексеев",
    "Лебедев",  "Семёнов",     "Егоров",    "Павлов",     "Козлов",   "Степанов", "Николаев",
    "Орлов",    "Андреев",     "Макаров",   "Никитин",    "Захаров",  "Зайцев",   "Соловьёв",
    "Борисов",  "Яковлев",     "Григорьев", "Романов",    "Воробьёв", "Сергеев",  "Кузьмин",
    "Фролов",   "Александров", "Дмитриев",  "Королёв",    "Гусев",    "Киселёв",  "Ильин",
    "Максимов", "Поляков",     "Сорокин",   "Виноградов", "Ковалёв",  "Белов",    "Медведев",
    "Антонов",  "Тарасов",     "Жуков",     "Баранов",    "Филиппов", "Комаров",  "Давыдов",
    "Беляев",   "Герасимов",   "Богданов",  "Осипов",     "Сидорова", "Иванова",  "Петрова",
    "Смирнова", "Кузнецова",   "Попова",    "Соколова",   "Лебедева", "Козлова",  "Новикова",
};

// Stored as UTF-8 bytes and turned into a QString before indexing, so each draw takes a whole
// letter rather than a single byte of one.
const char kInitials[] = "АБВГДЕЖЗИКЛМНОПРСТУФЭЮЯ";

// Titles bound as SOURCE for some of the aphorisms.
const char* const kSources[] = {
    "Записные книжки",   "Мысли и максимы",  "Письма другу",  "Дневник",
    "Сборник афоризмов", "Из бесед",         "Опыты",         "Старый альманах",
    "Речь на съезде",    "Газетная заметка", "Вечерние думы", "Собрание сочинений",
    "Устное предание",   "Избранное",        "Календарь",
};

// Words as UTF-8 with their length in characters.
struct Word
{
    std::string utf8;
    // The word's QString::size in UTF-16 units, which is the unit that text lengths are counted
    // in.
    int chars;
};

// Decodes each entry once, so text() can add up lengths without decoding a word on every use.
QList<Word> toWords(const char* const* list, size_t count)
{
    QList<Word> words;
    for (size_t i = 0; i < count; ++i)
        words.append({list[i], int(QString::fromUtf8(list[i]).size())});
    return words;
}

// Upper-cases the first letter of a UTF-8 word.
std::string capitalized(const std::string& word)
{
    // Works through QString because the bytes of a Cyrillic letter in a std::string cannot be
    // upper-cased one at a time; only the first UTF-16 unit changes.
    QString text = QString::fromStdString(word);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text.toStdString();
}

// capitalized_ holds the capitalized form of words_[i] at the same index, so a single draw picks
// both forms.
class TextMaker
{
public:
    // random_ is a reference, so the Random passed in must outlive the maker.
    explicit TextMaker(Random& random) : random_(random), words_(toWords(kWords, std::size(kWords)))
    {
        for (const Word& word : words_)
            capitalized_.append(capitalized(word.utf8));
    }

    // A text of `length` characters or a few more.
    std::string text(int length)
    {
        std::string out;
        int chars = 0;
        bool sentenceStart = true;
        bool brokeLine = false;
        // One text in ten gets a single line break.
        bool twoLines = random_.below(10) == 0;
        while (chars < length) {
            qsizetype w = qsizetype(random_.below(quint64(words_.size())));
            if (!out.empty()) {
                // The break replaces the space before the first sentence that starts at or past
                // half the target length; a text with no sentence start there stays on one line.
                if (twoLines && !brokeLine && chars >= length / 2 && sentenceStart) {
                    out += '\n';
                    brokeLine = true;
                } else {
                    out += ' ';
                }
                // The separator counts as one character, whether it is a space or a newline.
                ++chars;
            }
            out += sentenceStart ? capitalized_[w] : words_[w].utf8;
            chars += words_[w].chars;
            sentenceStart = false;
            // Out of 100 outcomes, 0–7 add a comma; 8–11 end a sentence with '.', 12 with '!' and
            // 13 with '?', but only while more than 20 characters remain before the target. Every
            // other outcome adds nothing.
            quint64 mark = random_.below(100);
            if (mark < 8) {
                out += ',';
                ++chars;
            } else if (mark < 14 && chars < length - 20) {
                out += mark < 12 ? '.' : (mark < 13 ? '!' : '?');
                ++chars;
                sentenceStart = true;
            }
        }
        // A comma or mark left after the last word is dropped, so the closing mark is never
        // doubled.
        if (!out.empty() &&
            (out.back() == ',' || out.back() == '.' || out.back() == '!' || out.back() == '?'))
            out.pop_back();
        // One text in five ends with '!', the rest with '.'. With a target of 40, the loop stops
        // as soon as a word brings the count to 40 or more, so the text overshoots by less than
        // one word and its punctuation, plus this mark.
        out += random_.below(5) == 0 ? "!" : ".";
        return out;
    }

    // Words are joined by single spaces; only the first word is capitalized.
    std::string name(int words)
    {
        std::string out;
        for (int i = 0; i < words; ++i) {
            qsizetype w = qsizetype(random_.below(quint64(words_.size())));
            if (i)
                out += ' ';
            out += i ? words_[w].utf8 : capitalized_[w];
        }
        return out;
    }

private:
    Random& random_;
    QList<Word> words_;
    QList<std::string> capitalized_;
};

} // namespace

void generateCollection(const QString& path, const GenerateOptions& options,
                        const std::function<void(qint64)>& progress)
{
    // Both sizes are checked before buildNewDatabase is called, so a bad option throws Failure
    // before anything is created at path.
    if (options.nodes < 1 || options.nodes > 2147483647LL)
        throw Failure(QStringLiteral("--nodes must be between 1 and 2147483647"));
    if (options.aphorisms < 0 || options.aphorisms > 2147483647LL)
        throw Failure(QStringLiteral("--aphorisms must be between 0 and 2147483647"));

    buildNewDatabase(
        path,
        [&](Database& db) {
            // Seeded inside the callback, so every call with the same seed starts the same
            // sequence.
            Random random(options.seed);
            TextMaker maker(random);
            Statement addSection =
                db.prepare(QStringLiteral("INSERT INTO TB0 (GROUP1) VALUES (?)"));
            Statement addSub1 =
                db.prepare(QStringLiteral("INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, ?)"));
            Statement addSub2 =
                db.prepare(QStringLiteral("INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, ?)"));
            Statement addAphorism = db.prepare(QStringLiteral(
                "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM, SOURCE) VALUES (?, ?, ?, ?)"));

            // Ten nodes per subsection 1 and ten subsections 1 per section;
            // names carry a number so that they are unique and sort stably.
            QList<qint64> nodeKeys;
            // One key per node, in creation order, so that index k in the aphorism loop means node
            // k.
            nodeKeys.reserve(options.nodes);
            qint64 section = 0, sub1 = 0;
            for (qint64 i = 0; i < options.nodes; ++i) {
                // Example: node i = 237 falls in the section created at i = 200, whose name ends
                // in 3, and in the subsection 1 created at i = 230, whose name ends in 4; the
                // node's own name ends in 8.
                if (i % 100 == 0) {
                    std::string name = maker.name(2) + " " + std::to_string(i / 100 + 1);
                    addSection.bindUtf8(1, name.c_str(), int(name.size())).run();
                    // Each lastInsertId is read right after its insert, before the next insert
                    // replaces it, and it becomes the parent key of the rows below.
                    section = db.lastInsertId();
                }
                if (i % 10 == 0) {
                    // The number restarts at 1 in every section, because i / 10 % 10 runs from 0
                    // to 9 within each block of 100.
                    std::string name = maker.name(2) + " " + std::to_string(i / 10 % 10 + 1);
                    addSub1.bind(1, section).bindUtf8(2, name.c_str(), int(name.size())).run();
                    sub1 = db.lastInsertId();
                }
                // A node name has one to three words.
                std::string name =
                    maker.name(random.below(3) + 1) + " " + std::to_string(i % 10 + 1);
                addSub2.bind(1, sub1).bindUtf8(2, name.c_str(), int(name.size())).run();
                nodeKeys.append(db.lastInsertId());
            }

            const qsizetype surnames = qsizetype(std::size(kSurnames));
            const QString initials = QString::fromUtf8(kInitials);
            for (qint64 i = 0; i < options.aphorisms; ++i) {
                // u^2 piles the aphorisms up at the first nodes: node k gets
                // a share of about (sqrt(k+1) - sqrt(k)) / sqrt(nodes).
                double u = random.unit();
                // u * u is below 1, so node stays below options.nodes. With 100 nodes, u = 0.5
                // gives node 25, so half of all aphorisms land in the first quarter of the nodes.
                // qMin still clamps the index to the last key.
                auto node = qsizetype(double(options.nodes) * u * u);
                addAphorism.bind(1, nodeKeys[qMin(node, nodeKeys.size() - 1)]);

                // 19 aphorisms in 20 get an author of the form "X.Y. Surname", made of two drawn
                // initials and a drawn surname; the rest skip this binding.
                if (random.below(20) != 0) {
                    QString author =
                        QStringLiteral("%1.%2. %3")
                            .arg(initials[qsizetype(random.below(initials.size()))])
                            .arg(initials[qsizetype(random.below(initials.size()))])
                            .arg(QString::fromUtf8(kSurnames[random.below(quint64(surnames))]));
                    addAphorism.bind(2, author);
                }
                // Target lengths run from 40 to 400 characters.
                std::string text = maker.text(int(40 + random.below(361)));
                addAphorism.bindUtf8(3, text.c_str(), int(text.size()));
                // Three aphorisms in ten get a source title; the others skip this binding.
                if (random.below(10) < 3)
                    addAphorism.bindUtf8(4, kSources[random.below(std::size(kSources))], -1);
                addAphorism.run();
                // Progress is reported after every full 100000 aphorisms with the count so far,
                // never for a final remainder, and only when a callback was given.
                if (progress && (i + 1) % 100000 == 0)
                    progress(i + 1);
            }
        },
        true);
}

} // namespace dbtool
