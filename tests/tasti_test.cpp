// The key decoder: terminal bytes, as they come in reads with waits
// between them, to PC key codes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tasti.h"

namespace {

using pc::tasti::Decodificatore;

// One read from the terminal.  `scade`: after it the wait ran out with
// nothing more (the layer then calls scaduto()); otherwise the next read
// came within the wait.
struct Lettura {
    std::string byte;
    bool scade = true;
};

struct Caso {
    const char *nome;
    std::vector<Lettura> letture;
    std::vector<int> codici;
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const Caso &c, std::ostream *os) { *os << c.nome; }

std::vector<int> decodifica(const std::vector<Lettura> &letture)
{
    Decodificatore d;
    std::vector<int> codici;
    for (const Lettura &l : letture) {
        for (const char c : l.byte)
            d.metti(static_cast<std::uint8_t>(c));
        if (l.scade)
            d.scaduto();
        while (d.pronto())
            codici.push_back(d.prendi());
    }
    return codici;
}

constexpr int X = 0;  // the code before a scan code, for legibility

const std::vector<Caso> &casi()
{
    static const std::vector<Caso> c = {
        // Escape: alone, twice, and before a sequence in the same read.
        {"esc_alone", {{"\x1b"}}, {27}},
        {"esc_esc", {{"\x1b\x1b"}}, {27, 27}},
        {"esc_then_up_as_tmux", {{"\x1b\x1b[A"}}, {27, X, 72}},
        {"esc_then_f1_ss3", {{"\x1b\x1bOP"}}, {27, X, 59}},
        {"esc_timed_out_then_bracket", {{"\x1b"}, {"[A"}}, {27, '[', 'A'}},
        {"esc_split_within_wait", {{"\x1b", false}, {"[A"}}, {X, 72}},
        {"csi_split_within_wait", {{"\x1b[1;", false}, {"5A"}}, {X, 141}},
        {"csi_timed_out_halfway", {{"\x1b[1;"}, {"5A"}}, {'5', 'A'}},

        // Arrows, Home and End, CSI and SS3.
        {"up", {{"\x1b[A"}}, {X, 72}},
        {"down", {{"\x1b[B"}}, {X, 80}},
        {"right", {{"\x1b[C"}}, {X, 77}},
        {"left", {{"\x1b[D"}}, {X, 75}},
        {"home_csi", {{"\x1b[H"}}, {X, 71}},
        {"end_csi", {{"\x1b[F"}}, {X, 79}},
        {"up_ss3", {{"\x1bOA"}}, {X, 72}},
        {"down_ss3", {{"\x1bOB"}}, {X, 80}},
        {"right_ss3", {{"\x1bOC"}}, {X, 77}},
        {"left_ss3", {{"\x1bOD"}}, {X, 75}},
        {"home_ss3", {{"\x1bOH"}}, {X, 71}},
        {"end_ss3", {{"\x1bOF"}}, {X, 79}},

        // The editing keys, xterm and rxvt numbers.
        {"tilde_1", {{"\x1b[1~"}}, {X, 71}},
        {"insert", {{"\x1b[2~"}}, {X, 82}},
        {"delete", {{"\x1b[3~"}}, {X, 83}},
        {"tilde_4", {{"\x1b[4~"}}, {X, 79}},
        {"page_up", {{"\x1b[5~"}}, {X, 73}},
        {"page_down", {{"\x1b[6~"}}, {X, 81}},
        {"tilde_7", {{"\x1b[7~"}}, {X, 71}},
        {"tilde_8", {{"\x1b[8~"}}, {X, 79}},

        // Function keys.
        {"f1_ss3", {{"\x1bOP"}}, {X, 59}},
        {"f2_ss3", {{"\x1bOQ"}}, {X, 60}},
        {"f3_ss3", {{"\x1bOR"}}, {X, 61}},
        {"f4_ss3", {{"\x1bOS"}}, {X, 62}},
        {"f1_tilde", {{"\x1b[11~"}}, {X, 59}},
        {"f4_tilde", {{"\x1b[14~"}}, {X, 62}},
        {"f5", {{"\x1b[15~"}}, {X, 63}},
        {"f6", {{"\x1b[17~"}}, {X, 64}},
        {"f7", {{"\x1b[18~"}}, {X, 65}},
        {"f8", {{"\x1b[19~"}}, {X, 66}},
        {"f9", {{"\x1b[20~"}}, {X, 67}},
        {"f10", {{"\x1b[21~"}}, {X, 68}},
        {"f11", {{"\x1b[23~"}}, {X, 133}},
        {"f12", {{"\x1b[24~"}}, {X, 134}},
        {"f1_console", {{"\x1b[[A"}}, {X, 59}},
        {"f3_console", {{"\x1b[[C"}}, {X, 61}},
        {"f5_console", {{"\x1b[[E"}}, {X, 63}},

        // Modifiers, as xterm writes them, give the PC's codes: Ctrl, Alt
        // and Shift with the keys that the PC has them for.
        {"ctrl_up", {{"\x1b[1;5A"}}, {X, 141}},
        {"alt_down", {{"\x1b[1;3B"}}, {X, 160}},
        {"shift_arrow_as_alone", {{"\x1b[1;2C"}}, {X, 77}},
        {"ctrl_shift_left_ctrl_wins", {{"\x1b[1;6D"}}, {X, 115}},
        {"alt_ctrl_right_alt_wins", {{"\x1b[1;7C"}}, {X, 157}},
        {"meta_up_as_alt", {{"\x1b[1;9A"}}, {X, 152}},
        {"caps_lock_does_not_count", {{"\x1b[1;65A"}}, {X, 72}},
        {"modifier_one", {{"\x1b[1;1A"}}, {X, 72}},
        {"shift_end", {{"\x1b[1;2F"}}, {X, 79}},
        {"ctrl_home", {{"\x1b[1;5H"}}, {X, 119}},
        {"shift_delete", {{"\x1b[3;2~"}}, {X, 83}},
        {"ctrl_delete", {{"\x1b[3;5~"}}, {X, 147}},
        {"alt_insert", {{"\x1b[2;3~"}}, {X, 162}},
        {"ctrl_page_up", {{"\x1b[5;5~"}}, {X, 132}},
        {"ctrl_page_down", {{"\x1b[6;5~"}}, {X, 118}},
        {"shift_f1_csi", {{"\x1b[1;2P"}}, {X, 84}},
        {"ctrl_f1_csi", {{"\x1b[1;5P"}}, {X, 94}},
        {"alt_f1_csi", {{"\x1b[1;3P"}}, {X, 104}},
        {"ctrl_f4_csi", {{"\x1b[1;5S"}}, {X, 97}},
        {"shift_f5", {{"\x1b[15;2~"}}, {X, 88}},
        {"alt_f10", {{"\x1b[21;3~"}}, {X, 113}},
        {"shift_f11", {{"\x1b[23;2~"}}, {X, 135}},
        {"ctrl_f12", {{"\x1b[24;5~"}}, {X, 138}},
        {"alt_f12", {{"\x1b[24;3~"}}, {X, 140}},
        {"old_ss3_ctrl_f1", {{"\x1bO5P"}}, {X, 94}},
        {"old_ss3_shift_f2", {{"\x1bO1;2Q"}}, {X, 85}},
        {"back_tab", {{"\x1b[Z"}}, {X, 15}},
        {"ctrl_back_tab", {{"\x1b[1;6Z"}}, {X, 148}},

        // rxvt's forms.
        {"rxvt_shift_up", {{"\x1b[a"}}, {X, 72}},
        {"rxvt_ctrl_up", {{"\x1bOa"}}, {X, 141}},
        {"rxvt_ctrl_left", {{"\x1bOd"}}, {X, 115}},
        {"rxvt_shift_home", {{"\x1b[7$"}}, {X, 71}},
        {"rxvt_ctrl_end", {{"\x1b[8^"}}, {X, 117}},
        {"rxvt_ctrl_page_up", {{"\x1b[5^"}}, {X, 132}},
        {"rxvt_ctrl_shift_delete", {{"\x1b[3@"}}, {X, 147}},
        {"rxvt_shift_insert", {{"\x1b[2$"}}, {X, 82}},
        {"rxvt_shift_then_enter", {{"\x1b[2$\r"}}, {X, 82, 13}},
        {"rxvt_shift_then_arrow", {{"\x1b[2$\x1b[A"}}, {X, 82, X, 72}},
        {"rxvt_ctrl_f1", {{"\x1b[11^"}}, {X, 94}},
        {"rxvt_shift_f11", {{"\x1b[23$"}}, {X, 135}},
        {"f13_shift_f3", {{"\x1b[25~"}}, {X, 86}},
        {"f20_shift_f10", {{"\x1b[34~"}}, {X, 93}},
        {"dollar_then_another_sequences_final", {{"\x1b[2$yq"}}, {'q'}},
        {"dollar_after_two_fields", {{"\x1b[1;2$y"}}, {}},

        // Alt with a key: ESC and the key in one read.
        {"alt_a", {{"\x1b" "a"}}, {X, 30}},
        {"alt_shift_a", {{"\x1b" "A"}}, {X, 30}},
        {"alt_x", {{"\x1bx"}}, {X, 45}},
        {"alt_q_and_m", {{"\x1bq\x1bm"}}, {X, 16, X, 50}},
        {"alt_lower_case_o", {{"\x1bo"}}, {X, 24}},
        {"alt_1", {{"\x1b" "1"}}, {X, 120}},
        {"alt_0", {{"\x1b" "0"}}, {X, 129}},
        {"alt_exclamation_as_1", {{"\x1b!"}}, {X, 120}},
        {"alt_round_bracket_as_9", {{"\x1b(B"}}, {X, 128, 'B'}},
        {"alt_minus", {{"\x1b-"}}, {X, 130}},
        {"alt_equals", {{"\x1b="}}, {X, 131}},
        {"alt_semicolon", {{"\x1b;"}}, {X, 39}},
        {"alt_slash", {{"\x1b/"}}, {X, 53}},
        {"alt_backslash", {{"\x1b\\"}}, {X, 43}},
        {"alt_backspace", {{"\x1b\x7f"}}, {X, 14}},
        {"alt_enter", {{"\x1b\r"}}, {X, 28}},
        {"alt_tab", {{"\x1b\t"}}, {X, 165}},
        {"alt_closing_brace_none", {{"\x1b}"}}, {}},
        {"alt_space", {{"\x1b "}}, {}},
        {"alt_ctrl_a", {{"\x1b\x01"}}, {}},
        {"alt_accented_e", {{"\x1b\xc3\xa8"}}, {}},
        {"esc_esc_letter", {{"\x1b\x1bw"}}, {27, X, 17}},
        {"esc_timed_out_then_letter", {{"\x1b"}, {"w"}}, {27, 'w'}},
        {"esc_letter_within_wait", {{"\x1b", false}, {"w"}}, {X, 17}},

        // Sequences the PC has no key for: swallowed whole, and what
        // follows them is read as usual.
        {"paste_start", {{"\x1b[200~"}}, {}},
        {"paste_whole", {{"\x1b[200~ab\x1b[201~"}}, {'a', 'b'}},
        {"attributes_reply", {{"\x1b[?1;2c"}}, {}},
        {"reply_and_key", {{"\x1b[?1;2cx"}}, {'x'}},
        {"mouse_sgr", {{"\x1b[<0;10;20M"}}, {}},
        {"keypad_5", {{"\x1b[E"}}, {}},
        {"unknown_tilde", {{"\x1b[35~"}}, {}},
        {"too_many_fields", {{"\x1b[1;2;3A"}}, {}},
        {"arrow_with_number", {{"\x1b[2A"}}, {}},
        {"very_long", {{"\x1b[1111111111111111111111111111111111111~z"}}, {'z'}},
        {"huge_number", {{"\x1b[99999999999999999999~"}}, {}},
        {"large_number", {{"\x1b[99999999999~"}}, {}},
        {"number_with_zeros", {{"\x1b[0003~"}}, {X, 83}},
        {"unknown_ss3", {{"\x1bOz"}}, {}},
        {"alt_o_timed_out", {{"\x1bO"}}, {}},
        {"alt_bracket_timed_out", {{"\x1b["}}, {}},
        {"intermediate_timed_out_then_key", {{"\x1b[2 "}, {"a"}}, {'a'}},
        {"unknown_console", {{"\x1b[[Z"}}, {}},

        // Reports and control strings: swallowed whole, and the key after
        // them counts.
        {"mouse_x10", {{"\x1b[M !!"}}, {}},
        {"mouse_x10_then_key", {{"\x1b[M#5(x"}}, {'x'}},
        {"mouse_x10_any_byte", {{"\x1b[M\xff\xc3\x1bz"}}, {'z'}},
        {"mouse_x10_timed_out_halfway", {{"\x1b[M "}, {"x"}}, {'x'}},
        {"mouse_with_parameters_not_x10", {{"\x1b[1;2Mx"}}, {'x'}},
        {"osc_bel", {{"\x1b]0;titolo\x07x"}}, {'x'}},
        {"osc_st", {{"\x1b]11;rgb:0000/0000/0000\x1b\\x"}}, {'x'}},
        {"osc_empty", {{"\x1b]\x07x"}}, {'x'}},
        {"osc_utf8", {{"\x1b]2;caff\xc3\xa8 \xe2\x96\x88\x07x"}}, {'x'}},
        {"osc_with_controls", {{"\x1b]0;a\rb\x7f\x01\x07x"}}, {'x'}},
        {"dcs", {{"\x1bP1$r0m\x1b\\x"}}, {'x'}},
        {"dcs_with_bel", {{"\x1bPq\x07x"}}, {'x'}},
        {"apc", {{"\x1b_Gi=1;OK\x1b\\x"}}, {'x'}},
        {"pm", {{"\x1b^privato\x1b\\x"}}, {'x'}},
        {"osc_split_within_wait", {{"\x1b]0;ti", false}, {"tolo\x07z"}}, {'z'}},
        {"osc_st_split_within_wait", {{"\x1b]0;t\x1b", false}, {"\\z"}}, {'z'}},
        {"osc_final_esc_timed_out_is_no_esc", {{"\x1b]0;t\x1b"}, {"z"}}, {'z'}},
        {"osc_timed_out_then_keys", {{"\x1b]0;tit"}, {"ab"}}, {'a', 'b'}},
        {"osc_broken_by_arrow", {{"\x1b]0;t\x1b[A"}}, {X, 72}},
        {"osc_broken_by_esc_esc", {{"\x1b]0;t\x1b\x1b[B"}}, {X, 80}},
        {"osc_broken_by_alt", {{"\x1b]0;t\x1bw"}}, {X, 17}},
        {"osc_then_esc_alone", {{"\x1b]0;t\x07\x1b"}}, {27}},
        {"osc_at_the_limit", {{"\x1b]" + std::string(pc::tasti::stringa_massima, 'a') + "\x07x"}}, {'x'}},
        {"osc_past_the_limit", {{"\x1b]" + std::string(pc::tasti::stringa_massima, 'a') + "xyz"}}, {'x', 'y', 'z'}},

        // A sequence broken off: what came is dropped, the byte counts.
        {"broken_by_esc", {{"\x1b[1\x1b[B"}}, {X, 80}},
        {"broken_by_enter", {{"\x1b[1\r"}}, {13}},

        // The keypad in application mode.
        {"keypad_enter", {{"\x1bOM"}}, {13}},
        {"keypad_digits", {{"\x1bOp\x1bOy\x1bOk"}}, {'0', '9', '+'}},

        // Plain bytes.
        {"enter_cr", {{"\r"}}, {13}},
        {"enter_lf", {{"\n"}}, {13}},
        {"backspace_del", {{"\x7f"}}, {8}},
        {"backspace_bs", {{"\b"}}, {8}},
        {"ascii", {{"1-65 a"}}, {'1', '-', '6', '5', ' ', 'a'}},
        {"ctrl_a_and_tab", {{"\x01\t"}}, {1, 9}},
        {"ctrl_at_sign", {{std::string(1, '\0')}}, {X, 3}},

        // UTF-8: the code page 437 byte of the character, or nothing.
        {"e_grave", {{"\xc3\xa8"}}, {138}},
        {"e_acute", {{"\xc3\xa9"}}, {130}},
        {"a_grave", {{"\xc3\xa0"}}, {133}},
        {"u_grave", {{"\xc3\xb9"}}, {151}},
        {"o_grave", {{"\xc3\xb2"}}, {149}},
        {"i_grave", {{"\xc3\xac"}}, {141}},
        {"c_cedilla", {{"\xc3\xa7"}}, {135}},
        {"degree_and_pound", {{"\xc2\xb0\xc2\xa3"}}, {248, 156}},
        {"section_sign", {{"\xc2\xa7"}}, {21}},
        {"smiley", {{"\xe2\x98\xba"}}, {1}},
        {"block", {{"\xe2\x96\x88"}}, {219}},
        {"no_break_space", {{"\xc2\xa0"}}, {255}},
        {"unknown_euro", {{"\xe2\x82\xac"}}, {}},
        {"unknown_emoji", {{"\xf0\x9f\x98\x80z"}}, {'z'}},
        {"note_is_no_enter", {{"\xe2\x99\xaa"}}, {}},
        {"arrow_is_no_esc", {{"\xe2\x86\x90"}}, {}},
        {"utf8_split_with_wait", {{"\xc3"}, {"\xa8"}}, {138}},
        {"utf8_split_in_three", {{"\xe2", false}, {"\x96"}, {"\x88"}}, {219}},

        // Invalid UTF-8: ignored, and what follows still counts.
        {"continuation_alone", {{"\x80"}}, {}},
        {"cut_by_ascii", {{"\xc3"
                                "a"}},
         {'a'}},
        {"cut_by_esc", {{"\xc3\x1b[A"}}, {X, 72}},
        {"overlong_illegal", {{"\xc0\xaf"}}, {}},
        {"overlong_illegal_three", {{"\xe0\x80\x80"}}, {}},
        {"surrogate", {{"\xed\xa0\x80"}}, {}},
        {"past_unicode", {{"\xf4\x90\x80\x80"}}, {}},
        {"byte_ff", {{"\xff\xfe"}}, {}},
        {"continuations_in_excess", {{"\xc3\xa8\xa8"}}, {138}},
    };
    return c;
}

class KeyBytes : public testing::TestWithParam<Caso> {};

TEST_P(KeyBytes, FromBytesToCodes)
{
    EXPECT_EQ(decodifica(GetParam().letture), GetParam().codici);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyBytes, testing::ValuesIn(casi()),
                         [](const auto &p) { return std::string(p.param.nome); });

// However the terminal splits a case's bytes into two reads that come
// within the wait, the keys are the same.
TEST(SplitKeys, EverySplitGivesTheSameResult)
{
    for (const Caso &c : casi()) {
        if (c.letture.size() != 1)
            continue;  // split already, on purpose
        const std::string &s = c.letture[0].byte;
        for (std::size_t i = 1; i < s.size(); ++i)
            EXPECT_EQ(decodifica({{s.substr(0, i), false}, {s.substr(i)}}), c.codici)
                << c.nome << ", split after byte " << i;
    }
}

TEST(KeyWait, OnlyAfterAnEscapeIsThereAWait)
{
    struct Riga {
        const char *byte;
        bool a_meta;
    };
    const Riga righe[] = {
        {"\x1b", true},      {"\x1b[", true}, {"\x1b[1;5", true}, {"\x1bO", true},
        {"\x1b(", false},    {"\x1b[[", true}, {"\x1b[A", false}, {"a", false},
        {"\xc3", false},     {"", false},     {"\x1b[200~", false},
        {"\x1b[2$", true},   {"\x1b[M", true}, {"\x1b[M!!", true}, {"\x1b[M!!!", false},
        {"\x1b]0;t", true},  {"\x1b]0;t\x1b", true}, {"\x1b]0;t\x07", false},
        {"\x1bP", true},     {"\x1b_", true}, {"\x1b^", true},   {"\x1bPx\x1b\\", false},
        {"\x1bw", false},
    };
    for (const Riga &r : righe) {
        Decodificatore d;
        for (const char *p = r.byte; *p != 0; ++p)
            d.metti(static_cast<std::uint8_t>(*p));
        EXPECT_EQ(d.a_meta_sequenza(), r.a_meta) << testing::PrintToString(std::string(r.byte));
        d.scaduto();
        EXPECT_FALSE(d.a_meta_sequenza());
    }
}

// Random bytes with random waits: every code is a byte, every 0 comes with
// a scan code of a key the decoder knows, and a wait that runs out always
// ends a sequence.
TEST(RandomKeys, CodesAlwaysWellFormed)
{
    std::set<int> scansioni = {pc::tasti::scansione::ctrl_chiocciola};
    for (const pc::tasti::Tasto &t : pc::tasti::tabella())
        for (const int c : t.pc->codici)
            if (c != 0)
                scansioni.insert(c);
    const std::string alfabeto =
        "\x1b[O;0123456789~ABCDHFPQRSZjxyaM?<$^@]_\\\x07\r\n\t\x7f\b\xc3\xa8\xe2\x96\x88\x80\xff";
    std::mt19937 caso(12345);
    for (int prova = 0; prova < 20000; ++prova) {
        Decodificatore d;
        std::vector<int> codici;
        const int n = static_cast<int>(caso() % 24);
        for (int i = 0; i < n; ++i) {
            const std::uint8_t b = caso() % 4 == 0
                                       ? static_cast<std::uint8_t>(caso())
                                       : static_cast<std::uint8_t>(alfabeto[caso() % alfabeto.size()]);
            d.metti(b);
            if (caso() % 8 == 0) {
                d.scaduto();
                EXPECT_FALSE(d.a_meta_sequenza());
            }
            while (d.pronto())
                codici.push_back(d.prendi());
        }
        d.scaduto();
        while (d.pronto())
            codici.push_back(d.prendi());
        for (std::size_t i = 0; i < codici.size(); ++i) {
            ASSERT_GE(codici[i], 0);
            ASSERT_LE(codici[i], 255);
            if (codici[i] == 0) {
                ASSERT_LT(i + 1, codici.size());
                ASSERT_TRUE(scansioni.count(codici[i + 1])) << codici[i + 1];
                ++i;
            }
        }
    }
}

// Whatever sequence a terminal sends, whole, it is a key or nothing:
// never the 27 that stops a copy, never stray characters.
TEST(RandomKeys, NoSequenceGivesEscape)
{
    std::mt19937 caso(777);
    for (int prova = 0; prova < 20000; ++prova) {
        std::string s = caso() % 2 ? "\x1b[" : "\x1bO";
        const int n = static_cast<int>(caso() % 8);
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(0x20 + caso() % 0x20);  // parameters, intermediates
        s += static_cast<char>(0x40 + caso() % 0x3F);      // the final byte
        const std::vector<int> codici = decodifica({{s}});
        const bool niente = codici.empty();
        const bool tasto = codici.size() == 2 && codici[0] == 0;
        const bool tastierino = codici.size() == 1 && s[1] == 'O' && codici[0] != 27;
        EXPECT_TRUE(niente || tasto || tastierino) << testing::PrintToString(s);
    }
}

// ---- The table of keys -----------------------------------------------------

using pc::tasti::Forma;
using pc::tasti::Tasto;

// Every key of the PC's table has its forms here, once; the codes are the
// table's (tastipc_test.cpp checks them against the PC's).
TEST(KeyTable, EveryPcKeyOnce)
{
    std::set<const pc::tastipc::Tasto *> visti;
    for (const Tasto &t : pc::tasti::tabella())
        EXPECT_TRUE(visti.insert(t.pc).second) << t.pc->nome;
    for (const pc::tastipc::Tasto &k : pc::tastipc::tasti)
        EXPECT_TRUE(visti.count(&k)) << k.nome;
    EXPECT_EQ(pc::tasti::tabella().size(), std::size(pc::tastipc::tasti));
}

// One key per written form, one key per code: a form written twice would
// give only the first key, and a code given twice would merge two keys.
// No code is 27: the copy takes 0,27 as Escape.
TEST(KeyTable, EveryFormAndEveryCodeOnce)
{
    std::set<std::pair<Forma, int>> forme;
    std::set<int> codici;
    for (const Tasto &t : pc::tasti::tabella()) {
        for (const auto &s : t.scritture) {
            if (s.forma != Forma::nessuna) {
                EXPECT_TRUE(forme.insert({s.forma, s.chiave}).second)
                    << t.pc->nome << ": " << static_cast<int>(s.forma) << " " << int(s.chiave);
            }
        }
        const auto &pc = t.pc->codici;
        for (std::size_t c = 0; c < 4; ++c) {
            if (pc[c] == 0 || (c == 1 && pc[1] == pc[0]))
                continue;
            EXPECT_NE(pc[c], 27) << t.pc->nome;
            EXPECT_TRUE(codici.insert(pc[c]).second) << t.pc->nome << " " << int(pc[c]);
        }
    }
}

// Every form of every key of the table, with every modifier xterm can
// write, through the decoder: the PC's code for the key with the modifier
// that wins (Alt or Meta, then Ctrl, then Shift), or nothing where the PC
// has none.
TEST(KeyTable, EveryFormWithEveryModifier)
{
    // The column of the PC's codes for xterm's parameter m = 1 + bits
    // (Shift 1, Alt 2, Ctrl 4, Meta 8).
    constexpr int colonna_di[17] = {0, 0, 1, 3, 3, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    const auto colonna_implicita = [](int bit) { return bit & 2 ? 3 : bit & 4 ? 2 : bit & 1 ? 1 : 0; };
    const auto atteso = [](const Tasto &t, int colonna) {
        const int c = t.pc->codici[static_cast<std::size_t>(colonna)];
        return c == 0 ? std::vector<int>{} : std::vector<int>{X, c};
    };
    int provati = 0;
    for (const Tasto &t : pc::tasti::tabella()) {
        for (const auto &s : t.scritture) {
            if (s.forma == Forma::nessuna)
                continue;
            const std::string k = s.forma == Forma::tilde ? std::to_string(s.chiave)
                                                          : std::string(1, static_cast<char>(s.chiave));
            std::vector<std::pair<std::string, int>> prove;  // bytes, column
            switch (s.forma) {
            case Forma::csi:
                prove.push_back({"\x1b[" + k, colonna_implicita(s.implicito)});
                if (s.implicito == 0)
                    for (int m = 2; m <= 16; ++m)
                        prove.push_back({"\x1b[1;" + std::to_string(m) + k, colonna_di[m]});
                break;
            case Forma::ss3:
                prove.push_back({"\x1bO" + k, colonna_implicita(s.implicito)});
                if (s.implicito == 0)
                    for (int m = 2; m <= 16; ++m) {
                        prove.push_back({"\x1bO" + std::to_string(m) + k, colonna_di[m]});
                        prove.push_back({"\x1bO1;" + std::to_string(m) + k, colonna_di[m]});
                    }
                break;
            case Forma::tilde:
                prove.push_back({"\x1b[" + k + "~", colonna_implicita(s.implicito)});
                if (s.implicito == 0) {
                    for (int m = 2; m <= 16; ++m)
                        prove.push_back({"\x1b[" + k + ";" + std::to_string(m) + "~", colonna_di[m]});
                    prove.push_back({"\x1b[" + k + "$", 1});
                    prove.push_back({"\x1b[" + k + "^", 2});
                    prove.push_back({"\x1b[" + k + "@", 2});
                }
                break;
            case Forma::console: prove.push_back({"\x1b[[" + k, 0}); break;
            case Forma::alt: prove.push_back({"\x1b" + k, 3}); break;
            case Forma::nessuna: break;
            }
            for (const auto &[byte, colonna] : prove) {
                EXPECT_EQ(decodifica({{byte}}), atteso(t, colonna)) << t.pc->nome << " " << testing::PrintToString(byte);
                ++provati;
            }
        }
    }
    EXPECT_GT(provati, 900);
}

}  // namespace
