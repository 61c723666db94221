-- Configuration database schema (PostgreSQL), with the tables and columns that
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
  Id SERIAL PRIMARY KEY,
  UserConfigId INTEGER,
  AppsVer VARCHAR(64),
  PlatformVer VARCHAR(64)
);

CREATE TABLE SyncDeviceMgmt (
  Id SERIAL PRIMARY KEY,
  UserConfigId INTEGER,
  TableId INTEGER,
  Data TEXT
);

CREATE TABLE SyncBackupRestore (
  Id SERIAL PRIMARY KEY,
  UserConfigId INTEGER,
  DatabaseName VARCHAR(255),
  Data BYTEA
);

CREATE TABLE SyncRequest (
  Id SERIAL PRIMARY KEY,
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
