// A fuller server interface than the tag needs, for CI only: the same four classes with further
// virtual operations before, between and after the tag's, as a server's own header has. A tag
// library built against this header (CFX_HOST_HEADER) must reach the right slots.
#pragma once

class CCFXException {
 public:
  virtual ~CCFXException() {}
  virtual const char* ExtraErrorText() = 0;
  virtual const char* ExtraDiagnostics() = 0;
};

class CCFXStringSet {
 public:
  virtual int ExtraAddString(const char* text) = 0;
  virtual int GetCount() = 0;
  virtual const char* ExtraGetString(int index) = 0;
  virtual int GetIndexForString(const char* name) = 0;
  virtual void ExtraClear() = 0;

 protected:
  ~CCFXStringSet() {}
};

class CCFXQuery {
 public:
  virtual const char* ExtraGetName() = 0;
  virtual int GetRowCount() = 0;
  virtual int ExtraAddRow() = 0;
  virtual CCFXStringSet* GetColumns() = 0;
  virtual const char* GetData(int row, int column) = 0;
  virtual void ExtraSetQueryString(const char* text) = 0;
  virtual void SetData(int row, int column, const char* text) = 0;
  virtual void ExtraSetTotalTime(int milliseconds) = 0;

 protected:
  ~CCFXQuery() {}
};

class CCFXRequest {
 public:
  virtual bool ExtraAttributeExists(const char* name) = 0;
  virtual const char* GetAttribute(const char* name) = 0;
  virtual CCFXStringSet* ExtraGetAttributeList() = 0;
  virtual CCFXQuery* GetQuery() = 0;
  virtual void ExtraWrite(const char* text) = 0;
  virtual void SetVariable(const char* name, const char* value) = 0;
  virtual void ThrowException(const char* error, const char* diagnostics) = 0;
  virtual void ExtraWriteDebug(const char* text) = 0;
  virtual void ReThrowException(CCFXException* e) = 0;
  virtual void* ExtraGetCustomData() = 0;

 protected:
  ~CCFXRequest() {}
};
