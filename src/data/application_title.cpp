/*
 * Stores the current title and ties the life of the quiz result record to it. The record is held
 * by GlobalWorkTable, so lookups go there and no pointer is cached here.
 */
#include "data/application_title.h"

#include <new>

#include "core/global_work_table.h"
#include "core/report.h"

namespace {
int g_applicationTitle = 0;
}  // namespace

HRESULT SetApplicationTitleId(int id) {
    // Setting 2 while 2 is already current also passes here, so the results restart from zeros.
    if (g_applicationTitle == APPLICATION_TITLE_ADVENTURE ||
        g_applicationTitle == APPLICATION_TITLE_QUIZ)
        delete GlobalWorkTable::Erase(CQuizResultParam::kKey);
    g_applicationTitle = id;
    if (id != APPLICATION_TITLE_QUIZ) return S_OK;
    CQuizResultParam* result = new (std::nothrow) CQuizResultParam;
    if (result == nullptr || !GlobalWorkTable::Insert(result)) {
        delete result;
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

int GetApplicationTitleId() {
    return g_applicationTitle;
}

CQuizResultParam* GetQuizResultParam() {
    return dynamic_cast<CQuizResultParam*>(GlobalWorkTable::Find(CQuizResultParam::kKey));
}
