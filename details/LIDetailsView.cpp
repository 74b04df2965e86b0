#include "details/LIDetailsView.h"

#include "model/LILibraryInterface.h"
#include "platform/appkit/Document.h"

VQ_DEFINE_CLASS(LIDetailsView)

void LIDetailsView::declareKeys(platform::KeyTable<LIDetailsView> &keys)
{
    keys.property("isEditingDetailView", &LIDetailsView::isEditingDetailView, &LIDetailsView::storeEditing);
}

void LIDetailsView::setIsEditingDetailView(bool editing)
{
    if (editing == m_editing)
        return;
    setValueForKey(platform::Value(editing), QStringLiteral("isEditingDetailView"));
}

platform::UndoManager *LIDetailsView::undoManager() const
{
    if (m_library && m_library->undoManager())
        return m_library->undoManager();
    return m_document ? &m_document->undoManager() : nullptr;
}
