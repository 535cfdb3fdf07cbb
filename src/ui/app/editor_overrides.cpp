/*
 * Makes the overrides that give the editor screens their concrete services. The models exist as
 * soon as their override is made; the other two come from callbacks.
 */
#include "ui/app/editor_overrides.h"

#include "editor/editor_sessions.h"
#include "editor/git_clone.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/github_panel.h"

#include <QNetworkAccessManager>

namespace qm {

state::Override editorModelsOverride()
{
    // Containers given this same override share one model object; calling the function again makes
    // another.
    return editorModelsProvider.overrideWithValue(std::shared_ptr<EditorModels>(std::make_shared<EditorModelsImpl>()));
}

state::Override gitCloneOverride()
{
    return gitCloneProvider.overrideWith([](state::Ref& ref) -> std::shared_ptr<const GitCloneService> {
        return ref.read(gitCloneServiceProvider);
    });
}

state::Override githubApiOverride()
{
    return githubApiProvider.overrideWith(
        [](state::Ref&) { return std::make_shared<GithubApi>(std::make_shared<QNetworkAccessManager>()); });
}

} // namespace qm
