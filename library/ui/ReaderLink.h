#pragma once

namespace pelko {

struct AppState;
class NavigateForm;
class ReadForm;

// Joins the navigator and the reader: a book picked in the navigator opens
// in the reader (which then takes the navigator's place), the recent list
// records the book when it opens and its page when the reader closes, the
// stored page comes back when it is reopened, and closing a reader that the
// navigator opened brings the navigator back.
void LinkNavigatorAndReader(AppState& state, NavigateForm* navigator, ReadForm* reader);

}  // namespace pelko
