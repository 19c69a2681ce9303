// The server's CFX interface as the tag sees it: exactly the operations the tag calls, in the
// order of their virtual slots. Hosts derive from these classes; the server's own interface has
// further slots, so a library for the real server is compiled against the server's header:
// configured with CFX_HOST_HEADER, this file includes that header in place of the declarations
// below.
#pragma once

#ifdef CFX_HOST_HEADER_FILE
#include CFX_HOST_HEADER_FILE
#else

// The server's exception, raised by pointer from inside any host operation. Hosts derive their
// exception from it; the tag never looks inside and never deletes it.
class CCFXException {
 public:
  virtual ~CCFXException() {}
};

// The query's column names.
class CCFXStringSet {
 public:
  // Number of columns; 1 to this number are valid column numbers.
  virtual int GetCount() = 0;
  // Column number for a name, or -1 when there is no such column.
  virtual int GetIndexForString(const char* name) = 0;

 protected:
  ~CCFXStringSet() {}
};

// The query handed to the tag: text cells addressed by row (from 1) and column (from 1).
class CCFXQuery {
 public:
  // Number of rows, 0 or more.
  virtual int GetRowCount() = 0;
  // The column names; never null.
  virtual CCFXStringSet* GetColumns() = 0;
  // The cell's text, never null in range; valid only until the next call on this query.
  virtual const char* GetData(int row, int column) = 0;
  // Replaces the cell's text with a copy of `text`.
  virtual void SetData(int row, int column, const char* text) = 0;

 protected:
  ~CCFXQuery() {}
};

// One tag invocation.
class CCFXRequest {
 public:
  // A tag attribute; null or empty means not given.
  virtual const char* GetAttribute(const char* name) = 0;
  // The query named by the QUERY attribute; null when there is none.
  virtual CCFXQuery* GetQuery() = 0;
  // Sets the page variable `name` to `value`.
  virtual void SetVariable(const char* name, const char* value) = 0;
  // Raises the server's error; the tag does nothing after it.
  virtual void ThrowException(const char* error, const char* diagnostics) = 0;
  // Hands a caught server exception back; the tag does nothing after it.
  virtual void ReThrowException(CCFXException* e) = 0;

 protected:
  ~CCFXRequest() {}
};

// The tag's only entry point, called once per tag invocation.
extern "C" void ProcessTagRequest(CCFXRequest* request);

#endif  // CFX_HOST_HEADER_FILE
