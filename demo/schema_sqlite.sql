-- Configuration database schema (SQLite), with the tables and columns that
-- the survey reads and changes.

CREATE TABLE ServerConfig (
  Id INTEGER PRIMARY KEY,
  ServiceName VARCHAR(255),
  MailStoreType VARCHAR(64),
  ORVVersion VARCHAR(64)
);

CREATE TABLE UserConfig (
  Id INTEGER PRIMARY KEY,
  ServerConfigId INTEGER,
  DisplayName VARCHAR(255),
  Username VARCHAR(255),
  MailboxSMTPAddr VARCHAR(255)
);

CREATE TABLE SyncDeviceMgmtSummary (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  UserConfigId INTEGER,
  AppsVer VARCHAR(64),
  PlatformVer VARCHAR(64)
);

CREATE TABLE SyncDeviceMgmt (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  UserConfigId INTEGER,
  TableId INTEGER,
  Data TEXT
);

CREATE TABLE SyncBackupRestore (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  UserConfigId INTEGER,
  DatabaseName VARCHAR(255),
  Data BLOB
);

CREATE TABLE SyncRequest (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  UserConfigID INTEGER,
  SyncDataSourceId INTEGER,
  CmdID INTEGER,
  Operation INTEGER,
  DbType VARCHAR(255),
  GUID INTEGER,
  UID INTEGER,
  Locked INTEGER,
  Flag INTEGER
);
