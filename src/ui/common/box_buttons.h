#pragma once

// The buttons of a message box and the answer it gives; closing a box that
// has Cancel answers Cancel.
enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };
