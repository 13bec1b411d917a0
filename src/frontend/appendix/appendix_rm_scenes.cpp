// The replay scenes of the two titles: all in the "rm" script, one label each.
#include "core/report.h"
#include "data/application_title.h"
#include "frontend/appendix/appendix_rm.h"
#include "platform/kernel/cp932_literal.h"

namespace {

const char* const kRmTitle0 = KQ_CP932("図書室の手紙");
const char* const kRmTitle1 = KQ_CP932("雨上がりの渡り廊下");
const char* const kRmTitle2 = KQ_CP932("屋上の約束");
const char* const kRmTitle3 = KQ_CP932("夜明けの駅");
const char* const kRmTitle4 = KQ_CP932("第一問の朝");
const char* const kRmTitle5 = KQ_CP932("早押しの放課後");
const char* const kRmTitle6 = KQ_CP932("答えのない問題");
const char* const kRmTitle7 = KQ_CP932("決勝前夜");
const char* const kRmTitle8 = KQ_CP932("最後の一問");
const char* const kRmTitle9 = KQ_CP932("表彰台の向こう");

const RmSceneRecord kRmAdventureScenes[4] = {
    {0, "rm", "rm001", kRmTitle0},
    {1, "rm", "rm002", kRmTitle1},
    {2, "rm", "rm003", kRmTitle2},
    {3, "rm", "rm004", kRmTitle3},
};
// The indexes go on from the adventure list's last, 3, so the two titles share no flag number in
// the global save. Six entries also fill the scenes array of CTWork_AppendixRm, whose size is
// kMaxScenes.
const RmSceneRecord kRmQuizScenes[6] = {
    {4, "rm", "rm005", kRmTitle4}, {5, "rm", "rm006", kRmTitle5}, {6, "rm", "rm007", kRmTitle6},
    {7, "rm", "rm008", kRmTitle7}, {8, "rm", "rm009", kRmTitle8}, {9, "rm", "rm010", kRmTitle9},
};
const RmSceneList kRmAdventureList{4, kRmAdventureScenes};
const RmSceneList kRmQuizList{6, kRmQuizScenes};
const RmSceneSet kRmAdventureSet{&kRmAdventureList};
const RmSceneSet kRmQuizSet{&kRmQuizList};

}  // namespace

// Title id 1 gets the adventure set and any other id the quiz set. The result points to constant
// data that the caller must not free, and it is null for a page other than 0, so check it before
// use.
const RmSceneSet* GetRmSceneSet(DWORD page) {
    if (page != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return GetApplicationTitleId() == 1 ? &kRmAdventureSet : &kRmQuizSet;
}
